// Doubles as text and back: the shortest text that reads back to the same
// value, as the replays keep their frame times and arrival times.
#pragma once

namespace stapix {

// Writes the shortest text that reads back to `value` into [first, last)
// (32 characters are enough); returns the end of the text.
char* writeDecimal(char* first, char* last, double value);

// Reads a decimal number at the start of [first, last): digits, a point, an
// exponent, a leading '-' (no blanks, '+', hex, inf or nan before it).
// Returns the end of what was read; nullptr when no number starts there or
// it lies outside the range of a double.
const char* readDecimal(const char* first, const char* last, double& value);

}  // namespace stapix
