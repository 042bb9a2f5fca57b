#pragma once
// The download worker: claims items of the run one by one, asks the open API for each, drives
// it through the stages (fields, description, main pictures, record) and, as the last of the
// five to finish, writes the package and hands the summary to the user interface.
//
// Thread safety: RunWorker is the body of one worker thread; five of them share the RunContext.
// Claims and the finish count are atomic; a record and its success count change together under
// the run's record lock; every observable step goes through the run's gate.

#include <filesystem>
#include <string_view>

#include "pipeline/offer_record.h"
#include "pipeline/package_body.h"
#include "text/text.h"

namespace marrowfin::pipeline {

class RunContext;

/// Runs worker workerNumber (1..5) of run until no item is left or the run is stopped; the
/// worker that finishes fifth runs the completion step.
void RunWorker(RunContext& run, int workerNumber);

/// The record of an item with field markers: the Business Assistant record for
/// kAssistantPackage, the Taobao Assistant record for any other package type.
text::Text FormatPackageRecord(int packageType, const OfferRecord& record);

/// Writes the package of packageType (kAssistantPackage, else the Taobao Assistant package) in
/// one step; false when it could not be written.
bool WritePackage(int packageType, const PackageBody& body, const std::filesystem::path& path);

}  // namespace marrowfin::pipeline
