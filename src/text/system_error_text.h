#pragma once
// The reason of a failed file-system call as the user reads it in a message or a log line.
//
// Thread safety: any thread.

#include "text/text.h"

namespace marrowfin::text {

/// The reason (GBK) for errno error: the common write faults in words ("磁盘已满" for ENOSPC),
/// any other as the system's own text with its number.
Text SystemErrorText(int error);

/// True for the errors that no later write of the run can escape: the file system (or the
/// user's quota on it) is full.
bool IsDiskFull(int error);

}  // namespace marrowfin::text
