/*
 * Implements UiServices for tests. Each ShowMessage call has its GBK text and title converted to
 * UTF-8 and stored under a mutex, so calls from several threads do not race. Every other service
 * either does nothing or answers false.
 */
#pragma once
// User-interface services for the list command tests: they record the messages shown.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::itemlist::testing {

class MessageUi : public ui::UiServices {
 public:
  struct Message {
    std::string text;   // UTF-8
    std::string title;  // UTF-8
    friend bool operator==(const Message&, const Message&) = default;
  };

  void ShowMessage(std::string_view text, std::string_view title, ui::MessageIcon) override {
    std::lock_guard lock(m_mutex);
    m_messages.push_back({text::GbkToUtf8(text), text::GbkToUtf8(title)});
  }
  void AppendLogLine(std::string_view) override {}
  bool DownloadDescriptionPicturesChecked() override { return false; }
  bool TaobaoSpaceOnlyChecked() override { return false; }
  void ShowSummary(int, int, int) override {}

  std::vector<Message> Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
  }

 private:
  // Mutable so that the const Messages() can still lock it.
  mutable std::mutex m_mutex;
  std::vector<Message> m_messages;
};

}  // namespace marrowfin::itemlist::testing
