#pragma once
// GBK text primitives and helpers.
//
// Text is a GBK (code page 936) byte string held in a std::string: positions are 1-based byte
// positions, lengths are byte counts, a byte of 0x81 to 0xFE starts a two-byte character (0x80,
// the euro sign of code page 936, and 0xFF stand alone), and a "space" is the byte 0x20 or the
// full-width space A1 A1. Bytes (pictures, pages before they are read as text) are a separate
// type.
//
// Thread safety: every function is pure and may run on any thread, except TimestampText, which
// refreshes one process-wide record of the current time under its own lock.

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marrowfin::text {

/// GBK text.
using Text = std::string;
/// Raw bytes; any byte values, NUL included.
using Bytes = std::vector<unsigned char>;

/// Bytes holding a copy of the text's bytes.
Bytes ToBytes(std::string_view text);
/// The bytes taken as they are as a string of the same bytes (no NUL replacement; see PageText).
std::string ToString(std::span<const unsigned char> bytes);

// ---- primitives -------------------------------------------------------------------------------

/// True when the byte begins a two-byte character (0x81 to 0xFE).
bool IsLeadByte(unsigned char byte);
/// The byte count of the character that begins at index at (0-based, below the text's size): 2
/// for a first byte with a byte after it, else 1 (a lone first byte at the end counts as one).
std::size_t CharacterLength(std::string_view text, std::size_t at);
/// True when walking text by characters ends exactly at its end: no first byte of a two-byte
/// character stands alone at the end (an empty text is whole).
bool WholeCharacters(std::string_view text);

/// Position of the first occurrence of needle starting at or after from (below 1 counts as 1),
/// found by a scan that steps by characters; -1 when there is none. An empty needle gives 1
/// when the searched part of text is not empty, else -1. ignoreCase folds ASCII letters only, and
/// only where they begin a character (a second byte is compared exactly).
int Find(std::string_view text, std::string_view needle, int from = 1, bool ignoreCase = false);
/// Position of the last occurrence found by the same character-stepping scan, or -1.
int FindLast(std::string_view text, std::string_view needle, bool ignoreCase = false);
/// The first n bytes; empty when n <= 0, the whole text when n >= its length.
Text Left(std::string_view text, int n);
/// The last n bytes; empty when n <= 0, the whole text when n >= its length.
Text Right(std::string_view text, int n);
/// n bytes from position start, cut at the end; empty when start is outside 1..length or n <= 0.
Text Mid(std::string_view text, int start, int n);
/// The text without its leading and trailing spaces (0x20 and the full-width space).
Text Trim(std::string_view text);
/// The text with every space removed.
Text RemoveSpaces(std::string_view text);
/// True when the text is empty after RemoveSpaces.
bool IsBlank(std::string_view text);
/// ASCII letters upper-cased; other bytes, and the second bytes of two-byte characters, unchanged.
Text ToUpper(std::string_view text);
/// The pieces between occurrences of separator, in order (the whole text when separator is
/// empty); empty pieces count, except one after a final separator; an empty text has no pieces.
std::vector<Text> Split(std::string_view text, std::string_view separator);
/// The number the text begins with, read as atof reads it after full-width letters, digits and
/// signs have been read as their ASCII forms; 0 when the text does not begin with a decimal
/// number (hexadecimal, "inf" and "nan" are not read).
double ToNumber(std::string_view text);
/// Like ToNumber, but the integer the text begins with, as atoi reads it (clamped to int).
int ToInt(std::string_view text);
/// Every occurrence of from replaced by to, scanning by characters left to right (ignoreCase as for
/// Find); linear in the text. An empty from leaves the text unchanged.
Text ReplaceAll(std::string_view text, std::string_view from, std::string_view to,
                bool ignoreCase = false);
/// ReplaceAll with a bound: nothing when the result would be longer than limit bytes (found
/// without building more than limit bytes of it).
std::optional<Text> ReplaceAllWithin(std::string_view text, std::string_view from,
                                     std::string_view to, std::size_t limit,
                                     bool ignoreCase = false);

// ---- helpers ----------------------------------------------------------------------------------

/// Text between the first startMarker and the next endMarker ("#引号" in a marker stands for a
/// double quote; case-insensitive unless caseSensitive); empty when either is missing.
Text TextBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                 bool caseSensitive = false);
/// Case-sensitive cut with the empty-marker rules: empty end marker gives the text after the
/// start marker, empty start marker the text before the end marker; empty when not found.
Text SliceBetween(std::string_view source, std::string_view startMarker,
                  std::string_view endMarker);
/// The text before the first marker, or empty when the marker does not occur.
Text TextLeftOf(std::string_view text, std::string_view marker, bool ignoreCase = false);
/// The text after the last marker, or empty when the marker does not occur.
Text TextRightOfLast(std::string_view text, std::string_view marker, bool ignoreCase = false);
/// The bytes as text, every NUL byte replaced by a space.
Text PageText(std::span<const unsigned char> bytes);
/// Every byte written as "%" and two upper-case hexadecimal digits.
Text PercentEncodeAll(std::string_view text);
/// UTF-16LE bytes of the GBK text followed by two zero bytes.
Bytes AnsiToUtf16Bytes(std::string_view text);
/// MD5 of the bytes as 32 lower-case hex digits, or (shortForm) the 16 digits at positions 9..24.
Text Md5Hex(std::string_view text, bool shortForm = false);
/// Local time counted from 1970-01-01 08:00:00 local, in milliseconds (or seconds) as decimal
/// text. Refreshes the process-wide time record under one lock.
Text TimestampText(bool secondsOnly = false);
/// The activity log's date-time text for the current local time, e.g. "2014年4月3日9时5分7秒"
/// (GBK; trailing zero parts left out as the log's convention says).
Text DateTimeText();
/// The activity log's date-time text for the given local broken-down time.
Text DateTimeText(const std::tm& time);
/// The log line for message: DateTimeText() + message + "\r\n".
Text LogLine(std::string_view message);

}  // namespace marrowfin::text
