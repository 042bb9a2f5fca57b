// The description stage and the offer mapping over arbitrary input, with picture downloads
// answered by a stub. The first byte picks the path and the picture settings:
//   bit 7 set:   the rest is an offer.get answer: ExtractOffer (bit 6: Business Assistant
//                fields), then the description of its details.
//   bit 7 clear: the rest is "title \x1E details \x1E changes \x1E price \x1E title rules",
//                changes being address \x1F replacement pairs separated by \x1D for the address
//                rewriting; price "price \x1F multiply \x1F add \x1F rounding" for the price
//                rule; title rules "prefix \x1F suffix" and then find \x1F replace pairs, all
//                separated by \x1D (bit 3: cut to Taobao's limit).
//   bit 0: "只下载淘宝空间图片"; bits 1-2: the failed-picture mode.
// Checked: the one-walk address rewriting agrees with rewriting one change at a time (where
// that stays small); a price rule on decimal numbers gives a decimal number; a title under rules
// stays within its bound; every Taobao record that comes out is one well-formed record of
// exactly 48 fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/xml_document.h"
#include "itemlist/item_list.h"
#include "package/package_body.h"
#include "package/package_format.h"
#include "package/taobao_package.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/stages/address_changes.h"
#include "pipeline/stages/description.h"
#include "pipeline/stages/offer_extract.h"
#include "rules/price_rule.h"
#include "rules/title_rules.h"
#include "settings/settings.h"
#include "split_on.h"
#include "text/text.h"
#include "ui/ui_services.h"

namespace {

using namespace marrowfin;

class StubUi final : public ui::UiServices {
 public:
  void ShowMessage(std::string_view, std::string_view, ui::MessageIcon) override {}
  void AppendLogLine(std::string_view) override {}
  bool DownloadDescriptionPicturesChecked() override { return true; }
  bool TaobaoSpaceOnlyChecked() override { return taobaoSpaceOnly; }
  void ShowSummary(int, int, int) override {}
  bool taobaoSpaceOnly = false;
};

// Answers from the address alone: nothing, a JPEG, a PNG or bytes of no known type.
class StubNetwork final : public pipeline::RunNetwork {
 public:
  pipeline::PageAnswer FetchPage(std::string_view) override { return {}; }
  net::TransferResult DownloadBytes(std::string_view url) override {
    unsigned hash = 2166136261u;
    for (char c : url) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    switch (hash % 4) {
      case 0:
        return {{}, net::TransferStatus::kFailed};
      case 1:
        return {{0xFF, 0xD8, 0xFF, 0xE0, 1, 2}, net::TransferStatus::kCompleted};
      case 2:
        return {{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, net::TransferStatus::kCompleted};
      default:
        return {text::ToBytes(url.substr(0, 12)), net::TransferStatus::kCompleted};
    }
  }
  void Cancel() override {}
};

// Reads one record of quoted, separated values byte by byte as RFC 4180 does: the number of its
// fields, or -1 when it is not exactly one well-formed record ending in CR LF.
int FieldCount(std::string_view record, char separator) {
  int fields = 1;
  bool fieldStart = true, quoted = false, closed = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (quoted) {
      if (c != '"') continue;
      if (i + 1 < record.size() && record[i + 1] == '"') {
        ++i;
      } else {
        quoted = false;
        closed = true;
      }
      continue;
    }
    if (c == separator) {
      ++fields;
      fieldStart = true;
      closed = false;
      continue;
    }
    if (c == '\r' && i + 2 == record.size() && record[i + 1] == '\n') return fields;
    if (closed || c == '\r' || c == '\n') return -1;
    if (c == '"') {
      if (!fieldStart) return -1;
      quoted = true;
    }
    fieldStart = false;
  }
  return -1;
}

using marrowfin::fuzzing::SplitOn;

std::string_view Piece(const std::vector<std::string_view>& pieces, std::size_t index) {
  return index < pieces.size() ? pieces[index] : std::string_view();
}

// The price rule of "price \x1F multiply \x1F add \x1F rounding" on the price.
std::string RuledPrice(std::string_view input) {
  const std::vector<std::string_view> fields = SplitOn(input, '\x1F');
  rules::PriceRule rule;
  rule.multiply = Piece(fields, 1);
  rule.add = Piece(fields, 2);
  rule.rounding =
      rules::PriceRoundingFromText(Piece(fields, 3)).value_or(rules::PriceRounding::kCents);
  const std::string_view price = Piece(fields, 0);
  std::string ruled = rules::ApplyPriceRule(rule, price);
  const bool numbers = rules::IsDecimalNumber(price) && rules::IsDecimalNumber(rule.multiply) &&
                       rules::IsDecimalNumber(rule.add);
  // Results longer than a decimal number may be (40 digits) are not judged.
  if (numbers && ruled.size() <= 40 && !rules::IsDecimalNumber(ruled)) std::abort();
  return ruled;
}

// The title under "prefix \x1F suffix \x1D find \x1F replace \x1D …".
std::string RuledTitle(std::string_view title, std::string_view input, bool cutToLimit) {
  const std::vector<std::string_view> pieces = SplitOn(input, '\x1D');
  const std::vector<std::string_view> frame = SplitOn(pieces[0], '\x1F');
  rules::TitleRules rules;
  rules.prefix = Piece(frame, 0);
  rules.suffix = Piece(frame, 1);
  rules.cutToLimit = cutToLimit;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::vector<std::string_view> pair = SplitOn(pieces[i], '\x1F');
    if (!pair[0].empty())
      rules.replacements.push_back({std::string(pair[0]), std::string(Piece(pair, 1))});
  }
  std::string ruled = rules::ApplyTitleRules(rules, title);
  const std::size_t bound = std::max(title.size(), rules::kMaxRuledTitleBytes) +
                            rules.prefix.size() + rules.suffix.size();
  if (ruled.size() > bound) std::abort();
  return ruled;
}

// Rewriting one change at a time can grow without bound on made-up changes (40 changes of
// "a" to "aa" double the text 40 times); compare only where the reference stays small.
bool ReferenceStaysSmall(std::string_view description,
                         const std::vector<pipeline::AddressChange>& changes) {
  constexpr std::size_t kLargest = 1 << 16;
  std::size_t largest = description.size();
  for (const pipeline::AddressChange& change : changes) {
    const std::size_t from = change.address.size();
    const std::size_t to = change.replacement.size();
    if (from == 0 || to <= from) continue;
    largest += largest / from * (to - from);
    if (largest > kLargest) return false;
  }
  return true;
}

struct Fixture {
  Fixture() {
    pipeline::RunContext::Services services;
    services.itemList = &list;
    services.ui = &ui;
    services.credentials = &pool;
    services.choices.failedPictureMode =
        pipeline::LiveChoice<pipeline::FailedPictureMode>::ReadFrom(
            [this] { return failedPictureMode; });
    // A folder that cannot be made: every picture write fails at once and leaves nothing.
    services.saveTarget = pipeline::SaveTarget::FromPath("/nonexistent-marrowfin-fuzz/p.csv");
    run = std::make_unique<pipeline::RunContext>(services, std::make_unique<StubNetwork>());
    run->counters().totalItems = 1;
    worker = std::make_unique<pipeline::WorkerContext>(*run, 1);
    worker->itemNumber = 1;
  }
  itemlist::ItemList list;
  api::CredentialPool pool;
  StubUi ui;
  pipeline::FailedPictureMode failedPictureMode = pipeline::FailedPictureMode::kKeep;
  std::unique_ptr<pipeline::RunContext> run;
  std::unique_ptr<pipeline::WorkerContext> worker;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture* fixture = new Fixture;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  fixture->ui.taobaoSpaceOnly = (flags & 1) != 0;
  fixture->failedPictureMode = static_cast<pipeline::FailedPictureMode>(((flags >> 1) & 3) % 3);

  package::OfferRecord record;
  if (flags & 0x80) {
    api::XmlDocument& document = fixture->worker->document;
    document.LoadFromBytes(input, true, true);
    const package::PackageKind kind = (flags & 0x40) ? package::PackageKind::kBusinessAssistant
                                                     : package::PackageKind::kTaobaoAssistant;
    record = pipeline::ExtractOffer(document, package::FormatOf(kind).extractedFields);
    record.description = pipeline::CleanDescription(
        document.GetNodeText(std::string(pipeline::kOfferBasePath) + "details"));
  } else {
    const std::vector<std::string_view> parts = SplitOn(input, '\x1E');
    record.title = rules::CleanTitle(parts[0]);
    if (parts.size() > 1) record.description = pipeline::CleanDescription(parts[1]);
    if (parts.size() > 2) {
      std::vector<pipeline::AddressChange> changes;
      for (std::string_view pair : SplitOn(parts[2], '\x1D')) {
        const std::vector<std::string_view> halves = SplitOn(pair, '\x1F');
        changes.push_back(
            {std::string(halves[0]), halves.size() > 1 ? std::string(halves[1]) : ""});
      }
      if (ReferenceStaysSmall(record.description, changes) &&
          pipeline::ApplyAddressChanges(record.description, changes) !=
              pipeline::ApplyAddressChangesOneByOne(record.description, changes))
        std::abort();
    }
    if (parts.size() > 3) record.retailPrice = RuledPrice(parts[3]);
    if (parts.size() > 4) record.title = RuledTitle(record.title, parts[4], (flags & 8) != 0);
  }
  static const std::string kOfferId = "1";
  record.offerId = kOfferId;
  if (!pipeline::ProcessDescriptionPictures(*fixture->worker, record)) std::abort();

  package::PackageBody body;
  if (!body.Append(package::FormatTaobaoRecord(record))) return 0;
  if (FieldCount(body.ToString(), ',') != 48) std::abort();
  return 0;
}
