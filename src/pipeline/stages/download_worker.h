#pragma once
// The download worker: claims items of the run one by one, asks the open API for each, drives
// it through the stages (fields, description, main pictures, record) and, as the last of the
// five to finish, writes the package and hands the summary to the user interface.
//
// Thread safety: RunWorker is the body of one worker thread; five of them share the RunContext.
// Claims and the finish count are atomic; a record and its success count change together under
// the run's record lock; every observable step goes through the run's gate.

namespace marrowfin::pipeline {

class RunContext;

/// Runs worker workerNumber (1..5) of run until no item is left or the run is stopped; the
/// worker that finishes fifth runs the completion step. Each failed item is noted in the run
/// with its reason.
void RunWorker(RunContext& run, int workerNumber);

}  // namespace marrowfin::pipeline
