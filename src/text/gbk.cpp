#include "text/gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>

namespace marrowfin::text {
namespace {

// Malformed input becomes "?" like an unmappable character, instead of U+FFFD, so that a text
// that went to Unicode and back is still plain GBK.
void ToUnicodeQuestionMark(const void* /*context*/, UConverterToUnicodeArgs* args,
                           const char* /*codeUnits*/, int32_t /*length*/,
                           UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  const UChar question = u'?';
  ucnv_cbToUWriteUChars(args, &question, 1, 0, error);
}

UConverter* OpenConverter(const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) return nullptr;
  error = U_ZERO_ERROR;
  ucnv_setSubstChars(converter, "?", 1, &error);
  error = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, ToUnicodeQuestionMark, nullptr, nullptr, nullptr, &error);
  error = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &error);
  return converter;
}

// ICU converters are not thread-safe; each thread opens its own pair on first use.
struct Converters {
  // "GBK" opens ICU's windows-936 table, which also maps the user-defined areas.
  UConverter* gbk = OpenConverter("GBK");
  UConverter* utf8 = OpenConverter("UTF-8");

  Converters() = default;
  Converters(const Converters&) = delete;
  Converters& operator=(const Converters&) = delete;
  ~Converters() {
    if (gbk != nullptr) ucnv_close(gbk);
    if (utf8 != nullptr) ucnv_close(utf8);
  }
};

Converters& ThreadConverters() {
  thread_local Converters converters;
  return converters;
}

// Converts between two byte encodings through a UTF-16 pivot, growing out as needed.
void ConvertBytes(UConverter* target, UConverter* source, std::string_view in, std::string& out,
                  size_t estimate) {
  out.clear();
  if (in.empty() || target == nullptr || source == nullptr) return;
  out.resize(std::max<size_t>(estimate, 16));
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  const char* from = in.data();
  const char* fromEnd = in.data() + in.size();
  char* to = out.data();
  bool reset = true;
  while (true) {
    UErrorCode error = U_ZERO_ERROR;
    ucnv_convertEx(target, source, &to, out.data() + out.size(), &from, fromEnd, pivot,
                   &pivotSource, &pivotTarget, pivot + std::size(pivot), reset, true, &error);
    reset = false;
    size_t written = static_cast<size_t>(to - out.data());
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(out.size() * 2);
      to = out.data() + written;
      continue;
    }
    out.resize(written);
    return;
  }
}

}  // namespace

void Utf8ToGbk(std::string_view utf8, std::string& out) {
  Converters& c = ThreadConverters();
  // A UTF-8 sequence never becomes more GBK bytes than it had.
  ConvertBytes(c.gbk, c.utf8, utf8, out, utf8.size() + 16);
}

void GbkToUtf8(std::string_view gbk, std::string& out) {
  Converters& c = ThreadConverters();
  ConvertBytes(c.utf8, c.gbk, gbk, out, gbk.size() + gbk.size() / 2 + 16);
}

Text Utf8ToGbk(std::string_view utf8) {
  Text out;
  Utf8ToGbk(utf8, out);
  return out;
}

std::optional<Text> Utf8ToGbkWhole(std::string_view utf8) {
  Text gbk = Utf8ToGbk(utf8);
  if (GbkToUtf8(gbk) != utf8) return std::nullopt;
  return gbk;
}

std::string GbkToUtf8(std::string_view gbk) {
  std::string out;
  GbkToUtf8(gbk, out);
  return out;
}

std::u16string GbkToUtf16(std::string_view gbk) {
  std::u16string out;
  UConverter* converter = ThreadConverters().gbk;
  if (gbk.empty() || converter == nullptr) return out;
  // Every GBK character, one byte or two, is one UTF-16 code unit.
  out.resize(gbk.size() + 1);
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                 gbk.data(), static_cast<int32_t>(gbk.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(length) + 1);
    error = U_ZERO_ERROR;
    length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), gbk.data(),
                           static_cast<int32_t>(gbk.size()), &error);
  }
  out.resize(U_FAILURE(error) ? 0 : static_cast<size_t>(length));
  return out;
}

Text Utf16ToGbk(std::u16string_view utf16) {
  Text out;
  UConverter* converter = ThreadConverters().gbk;
  if (utf16.empty() || converter == nullptr) return out;
  out.resize(utf16.size() * 2 + 1);
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   utf16.data(), static_cast<int32_t>(utf16.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(length) + 1);
    error = U_ZERO_ERROR;
    length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), utf16.data(),
                             static_cast<int32_t>(utf16.size()), &error);
  }
  out.resize(U_FAILURE(error) ? 0 : static_cast<size_t>(length));
  return out;
}

std::string GbkToUtf16LeBytes(std::string_view gbk) {
  std::u16string units = GbkToUtf16(gbk);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t unit : units) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  return out;
}

std::filesystem::path GbkToPath(std::string_view gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  // The program's paths are written with Windows separators; after conversion every 0x5C is
  // a real backslash, never the second byte of a character.
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return std::filesystem::path(utf8);
}

Text PathToGbk(const std::filesystem::path& path) { return Utf8ToGbk(path.string()); }

}  // namespace marrowfin::text
