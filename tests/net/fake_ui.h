#pragma once
// User-interface services that record what the engine asked of them.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui_services.h"

namespace marrowfin::net::testing {

class FakeUi : public ui::UiServices {
 public:
  struct Message {
    std::string text;
    std::string title;
    ui::MessageIcon icon;
  };

  // Copies the views into owned strings, because the caller's text may not outlive the call.
  void ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon icon) override {
    std::lock_guard lock(m_mutex);
    messages.push_back({std::string(text), std::string(title), icon});
  }
  void AppendLogLine(std::string_view) override {}
  bool DownloadDescriptionPicturesChecked() override { return false; }
  bool TaobaoSpaceOnlyChecked() override { return false; }
  void ShowSummary(int, int, int) override {}
  void SetStartupStatus(std::string_view status, int progress) override {
    std::lock_guard lock(m_mutex);
    statuses.emplace_back(std::string(status), progress);
  }
  void ProcessPendingEvents() override {
    std::lock_guard lock(m_mutex);
    ++pendingEventCalls;
  }

  std::mutex m_mutex;
  std::vector<Message> messages;
  std::vector<std::pair<std::string, int>> statuses;
  int pendingEventCalls = 0;
};

}  // namespace marrowfin::net::testing
