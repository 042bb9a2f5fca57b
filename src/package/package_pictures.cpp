#include "package/package_pictures.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "text/text.h"

namespace marrowfin::package {
namespace {

using text::Text;

// The hex digits of the short address hash that names a description picture.
constexpr std::size_t kAddressHashDigits = 16;
// The name of a picture whose type the probe did not know: its first bytes in hex, then ".JPG".
constexpr std::size_t kUnknownTypeDigits = 10;
constexpr std::string_view kUnknownTypeExtension = ".JPG";

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// A name that stands for one file of the folder: not empty, not "." or "..", no "/" in it.
bool SingleName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The length of the description picture's file name at the start of text, 0 when none starts
// there.
std::size_t PictureFileNameLength(std::string_view text) {
  if (text.size() < kAddressHashDigits + 2 ||
      !std::all_of(text.begin(), text.begin() + kAddressHashDigits, IsLowerHex) ||
      text[kAddressHashDigits] != '.')
    return 0;
  const std::size_t typeStart = kAddressHashDigits + 1;
  const std::string_view type = text.substr(typeStart);
  if (type.size() >= kUnknownTypeDigits + kUnknownTypeExtension.size() &&
      std::all_of(type.begin(), type.begin() + kUnknownTypeDigits, IsUpperHex) &&
      type.substr(kUnknownTypeDigits).starts_with(kUnknownTypeExtension))
    return typeStart + kUnknownTypeDigits + kUnknownTypeExtension.size();
  const std::size_t letters = static_cast<std::size_t>(
      std::find_if_not(type.begin(), type.end(), IsLowerLetter) - type.begin());
  return letters == 0 ? 0 : typeStart + letters;
}

// A name as a picture address writes it: "%" and "#" would end or change the path in an
// address.
Text InAddress(std::string_view name) {
  if (name.find_first_of("%#") == std::string_view::npos) return Text(name);
  return text::ReplaceAll(text::ReplaceAll(name, "%", "%25"), "#", "%23");
}

// A description folder's name from its address. Its name on disk holds no "%" (the folder is
// named without any), so every "%25" and "%23" in the address is an encoded character.
Text FromAddress(std::string_view name) {
  if (name.find('%') == std::string_view::npos) return Text(name);
  return text::ReplaceAll(text::ReplaceAll(name, "%23", "#"), "%25", "%");
}

void ForEachMainPicture(std::string_view field, std::string_view extension,
                        const std::function<void(std::string_view)>& found) {
  // Each entry is "name:1:position:|" followed by ";".
  for (std::size_t start = 0; start < field.size();) {
    std::size_t end = field.find(';', start);
    if (end == std::string_view::npos) end = field.size();
    const std::string_view entry = field.substr(start, end - start);
    const std::size_t colon = entry.find(':');
    const std::string_view name = entry.substr(0, colon);
    if (colon != std::string_view::npos && SingleName(name)) found(Text(name) + Text(extension));
    start = end + 1;
  }
}

void ForEachDescriptionPicture(std::string_view description, std::string_view folderMarker,
                               const std::function<void(std::string_view)>& found) {
  for (std::size_t at = description.find(folderMarker); at != std::string_view::npos;
       at = description.find(folderMarker, at + 1)) {
    const std::size_t folderStart = at + folderMarker.size();
    const std::size_t slash = description.find('/', folderStart);
    if (slash == std::string_view::npos) return;
    const std::string_view rest = description.substr(slash + 1);
    const std::size_t nameLength = PictureFileNameLength(rest);
    if (nameLength == 0) continue;
    const Text folder = FromAddress(description.substr(folderStart, slash - folderStart));
    const std::string_view file = rest.substr(0, nameLength);
    // A title of nothing but removed characters gives no folder: its pictures lie in the picture
    // folder itself.
    if (folder.empty())
      found(file);
    else if (SingleName(folder))
      found(folder + "/" + Text(file));
  }
}

}  // namespace

bool ForEachNamedPicture(std::string_view record, const PackageLayout& layout,
                         std::string_view pictureExtension, std::string_view pictureFolderName,
                         const std::function<void(std::string_view)>& found) {
  std::vector<std::string_view> fields;
  if (!SplitRecordFields(record, layout.separator, fields) || fields.size() != layout.fieldCount)
    return false;
  if (layout.pictureField < fields.size())
    ForEachMainPicture(FieldValue(fields[layout.pictureField]), pictureExtension, found);
  if (layout.descriptionField < fields.size() && !pictureFolderName.empty()) {
    const Text description = FieldValue(fields[layout.descriptionField]);
    const Text asWritten = "/" + Text(pictureFolderName) + "/";
    const Text encoded = "/" + InAddress(pictureFolderName) + "/";
    ForEachDescriptionPicture(description, asWritten, found);
    if (encoded != asWritten) ForEachDescriptionPicture(description, encoded, found);
  }
  return true;
}

}  // namespace marrowfin::package
