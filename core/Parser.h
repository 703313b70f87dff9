#pragma once

#include <cstdint>
#include <string_view>

// A cursor over a character buffer for hand-written text readers. It never allocates and
// never throws; every parse operation reports success and moves the cursor only on success.
// No operation skips leading whitespace. The buffer is not owned, need not be terminated,
// and must stay alive and unchanged while the cursor is used.
class Parser
{
public:
	Parser(const char* text_, uint64_t textsize_) : text(text_), currentpos(0), textsize(textsize_) {}

	// Call notEOF() first.
	char current() const { return text[currentpos]; }
	bool notEOF() const { return currentpos < textsize; }
	bool eof() const { return currentpos >= textsize; }
	void advance() { currentpos++; }
	bool currentIsChar(char c) const { return currentpos < textsize && text[currentpos] == c; }

	// Optional sign, then digits; the value must fit in int32.
	bool parseInt(int32_t& result_out);
	// The same for int64.
	bool parseInt64(int64_t& result_out);

	// Digits only. With no digit, result_out is set to 0; on overflow it is left unchanged.
	bool parseUnsignedInt(uint32_t& result_out);

	// Optional sign, digits with an optional point, optional exponent; one following 'f' or
	// 'F' is consumed too. A number too large for the type fails (no infinity is made up) and
	// sets *overflowed when given; the words "inf" and "nan" are not numbers here.
	bool parseFloat(float& result_out, bool* overflowed = nullptr);
	bool parseDouble(double& result_out, bool* overflowed = nullptr);

	// Look-ahead: an optional sign, at least one digit, then '.', 'e' or 'E'.
	bool fractionalNumberNext() const;

	// Bytes up to the next whitespace (tab, LF, CR, space) or the end. On failure token_out is
	// the empty view at the cursor.
	bool parseNonWSToken(std::string_view& token_out);

	// Skips spaces and tabs; a backslash is skipped together with the rest of its line, up to
	// and including the line end ("\n", or "\r" optionally followed by "\n"). Stops at the first
	// other character or at the end of the buffer.
	void skipWhitespaceAndLineContinuations();

	const char* text;
	uint64_t currentpos;
	uint64_t textsize;
};
