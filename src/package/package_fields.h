#pragma once
// The fields of a package record, written so that every reader of quoted, separated values
// finds exactly the record's fields whatever the values hold.
//
// An enclosing quote is written as the field marker "|*|" (it becomes a quote when the record is
// appended to the package body). A value that holds the marker, or that would let the marker
// after it be read differently, would otherwise change where fields begin and end.
//
// Thread safety: pure functions.

#include <string_view>

#include "text/text.h"

namespace marrowfin::package {

/// The value enclosed in quotes as a quoted field: quotes in the value doubled (unless
/// quotesDoubled says the value arrives so, as the cleaned description does), the field marker
/// inside it written as a doubled quote (the reader sees the quote the marker stands for), and
/// the closing quote written as a plain quote where the marker would run into the value's end.
text::Text QuotedField(std::string_view value, bool quotesDoubled = false);

/// A value that arrives enclosed in plain quotes of its own: as it stands when the text between
/// them holds no quote and no field marker, else that text as QuotedField writes it. An empty
/// value stays empty; any other value without such quotes is written as QuotedField writes it.
text::Text SelfQuotedField(std::string_view value);

/// The value between two field markers, as it stands (for values the record itself supplies).
text::Text MarkerEnclosed(std::string_view value);

/// The value as an unquoted field, or as a quoted field when it holds a separator, a quote, a
/// line break or the field marker.
text::Text PlainField(std::string_view value, char separator);

}  // namespace marrowfin::package
