// What the writer's own files share and nothing else calls: the raw writes
// into the current sink, the short copies they are made of, the few facts
// about the output line that decide escaping, and the names of the mdoc
// macros.  They are inline because every byte of the page passes through
// them; the operations other subsystems call are in teximan.h.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "teximan.h"

// ---------------------------------------------------------------------------
// Raw writes.  Nothing here looks at ignoredepth, the column or what the
// bytes mean: the callers have decided all that.

// Writes n bytes out to the page's file (or the capture), ending the run at
// the first failure.
void writeout(texistate *p, const char *s, size_t n);
// Room for n more bytes in a held sink.
void outgrow(texistate *p, size_t n);

// The n bytes at s (sizeof(T) to twice that) to d as two pieces of T, the
// first and the last, which overlap where n is less than twice sizeof(T).
template <typename T>
inline void copyends(char *d, const char *s, size_t n)
{
	T a, b;
	std::memcpy(&a, s, sizeof a);
	std::memcpy(&b, s + n - sizeof b, sizeof b);
	std::memcpy(d, &a, sizeof a);
	std::memcpy(d + n - sizeof b, &b, sizeof b);
}

// Copies n bytes as the library would, but without a call for a few: most
// copies of the writer are a name, an escape or a word, which cost less
// than the call.  Each piece is read and written whole.
inline void shortcopy(char *d, const char *s, size_t n)
{
	struct sixteen {
		uint64_t w[2];
	};
	if (n > 32)
		std::memcpy(d, s, n);
	else if (n > 16)
		copyends<sixteen>(d, s, n);
	else if (n >= 8)
		copyends<uint64_t>(d, s, n);
	else if (n >= 4)
		copyends<uint32_t>(d, s, n);
	else if (n >= 2)
		copyends<uint16_t>(d, s, n);
	else if (n == 1)
		*d = *s;
}

// A paragraph break is the last line written.  No text line begins with
// a "." of its own (it is guarded), so the bytes are the break's.
constexpr size_t PARALEN = 4;
void outparabreak(texistate *p); // a paragraph break where one is owed
inline bool trailingline(const outsink &o, const char *line)
{
	return o.len >= PARALEN && o.last == '\n' && std::memcmp(o.data() + o.len - PARALEN, line, PARALEN) == 0 &&
	       (o.len == PARALEN || o.data()[o.len - PARALEN - 1] == '\n');
}
inline bool trailingpara(const outsink &o)
{
	return trailingline(o, ".Pp\n");
}
// The same for a line break, and for either: a break that the next line
// may still take back.
inline bool trailingbreak(const outsink &o)
{
	return trailingline(o, ".br\n");
}
inline bool trailingowed(const outsink &o)
{
	return trailingpara(o) || trailingbreak(o);
}

inline void outraw(texistate *p, const char *s, size_t n)
{
	if (n == 0)
		return;
	outsink &o = p->out;
	o.last = s[n - 1];
	if (o.len + n > o.cap) {
		if (o.held)
			outgrow(p, n);
		else {
			outflush(p);
			if (n > o.cap - o.len) {
				// What is written at once follows a paragraph break kept.
				if (o.len != 0) {
					writeout(p, o.data(), o.len);
					o.len = 0;
					o.setoff = SIZE_MAX;
				}
				writeout(p, s, n);
				return;
			}
		}
	}
	shortcopy(o.data() + o.len, s, n);
	o.len += n;
}

// Writes the string s and returns its length.  The names and escapes given
// this way are short, and are copied as they are measured where the buffer
// has room for them.
inline size_t outcstr(texistate *p, const char *s)
{
	outsink &o = p->out;
	constexpr size_t SHORT = 32;
	if (o.cap - o.len >= SHORT) {
		char *d = o.data() + o.len;
		for (size_t i = 0; i < SHORT; i++) {
			if (s[i] == '\0') {
				if (i != 0) {
					o.len += i;
					o.last = s[i - 1];
				}
				return i;
			}
			d[i] = s[i];
		}
	}
	size_t n = std::strlen(s);
	outraw(p, s, n);
	return n;
}

inline void outbyte(texistate *p, char c)
{
	outsink &o = p->out;
	if (o.len == o.cap) {
		if (o.held)
			outgrow(p, 1);
		else
			outflush(p);
	}
	o.data()[o.len++] = c;
	o.last = c;
}

// The fixed strings of the writer (macro names, block macros, glyphs) are
// short: up to SHORTSTR bytes they are measured and copied by a loop that
// costs less than the library calls, and written in one piece where the
// sink has room for them.
constexpr size_t SHORTSTR = 48;

// The length of s if it is shorter than SHORTSTR, else SHORTSTR.
inline size_t shortlen(const char *s)
{
	// Where a caller's literal reaches here, the compiler measures it.
	if (__builtin_constant_p(__builtin_strlen(s)))
		return std::min(__builtin_strlen(s), SHORTSTR);
	size_t n = 0;
	while (n < SHORTSTR && s[n] != '\0')
		n++;
	return n;
}

inline bool outhasroom(const texistate *p, size_t n)
{
	return p->out.cap - p->out.len >= n;
}

// Where a short string of n bytes, with at most `extra` bytes around it, is
// written in one piece: the sink's free room, or null where it is too long
// or the sink must first be written out or grown.  outcommit then takes the
// bytes written there up to d into the sink.
inline char *outroom(texistate *p, size_t n, size_t extra)
{
	return n < SHORTSTR && outhasroom(p, n + extra) ? p->out.data() + p->out.len : nullptr;
}

inline void outcommit(texistate *p, char *d)
{
	outsink &o = p->out;
	char *const d0 = o.data() + o.len;
	if (d != d0) {
		o.len += static_cast<size_t>(d - d0);
		o.last = d[-1];
	}
}

// ---------------------------------------------------------------------------
// The output line.

// A line that begins with "." or "'" would be read as a request.
inline bool needsguard(texistate *p, char c)
{
	return p->column == 0 && (c == '.' || c == '\'');
}

// On a macro line a double quote groups or ends the macro's arguments, so
// there it is written as the formatter's escape for the character.  The
// rows of a table are not macro lines.
inline bool quoteline(const texistate *p)
{
	return p->openmacros != 0 && p->listkind != LIST_TABLE;
}

// The closing punctuation that stands apart from the word it ends on a
// macro line, and the delimiters that mdoc takes for such punctuation at
// the end of an argument (those and "]" and "|").
struct closingclass {
	bool is[256];
	constexpr closingclass(bool trailing) : is{}
	{
		for (unsigned char c : {'.', ',', ':', ';', ')', '?', '!'})
			is[c] = true;
		is[static_cast<unsigned char>(']')] = is[static_cast<unsigned char>('|')] = trailing;
	}
};
inline constexpr closingclass closingbytes(false), trailingbytes(true);

inline bool closingbyte(char c)
{
	return closingbytes.is[static_cast<unsigned char>(c)];
}

inline bool trailingbyte(char c)
{
	return trailingbytes.is[static_cast<unsigned char>(c)];
}

// The characters that mdoc takes for delimiters when one stands alone as
// an argument, and moves out of the macro.
struct delimclass {
	bool is[256];
	constexpr delimclass() : is{}
	{
		for (unsigned char c : {'.', ',', ':', ';', '(', ')', '[', ']', '?', '!', '|'})
			is[c] = true;
	}
};
inline constexpr delimclass delimiters;

inline bool delimiterbyte(char c)
{
	return delimiters.is[static_cast<unsigned char>(c)];
}

inline bool onlydelimiters(const char *s, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (!delimiterbyte(s[i]))
			return false;
	return true;
}

// Literal text in a table cell: the body of a display there.
inline bool celltext(const texistate *p)
{
	return p->row != nullptr && p->literaldepth != 0;
}

// A tab of literal text in a table cell, written as spaces; a newline in a
// table row, which ends a line of the current cell.
void celltab(texistate *p);
void cellbreak(texistate *p);

// ---------------------------------------------------------------------------
// The names of the mdoc macros.  A formatter reads such a word as a call of
// the macro when it stands as an argument on a macro line.

namespace mdocnames {

constexpr std::string_view all[] = {
	"%A", "%B", "%C", "%D", "%I", "%J", "%N", "%O", "%P", "%Q", "%R", "%T", "%U", "%V",
	"Ac", "Ad", "An", "Ao", "Ap", "Aq", "Ar", "At", "Bc", "Bd", "Bf", "Bk", "Bl", "Bo",
	"Bq", "Brc", "Bro", "Brq", "Bsx", "Bt", "Bx", "Cd", "Cm", "D1", "Db", "Dc", "Dd",
	"Dl", "Do", "Dq", "Dt", "Dv", "Dx", "Ec", "Ed", "Ef", "Ek", "El", "Em", "En", "Eo",
	"Er", "Es", "Ev", "Ex", "Fa", "Fc", "Fd", "Fl", "Fn", "Fo", "Fr", "Ft", "Fx", "Hf",
	"Ic", "In", "It", "Lb", "Li", "Lk", "Lp", "Ms", "Mt", "Nd", "Nm", "No", "Ns", "Nx",
	"Oc", "Oo", "Op", "Os", "Ot", "Ox", "Pa", "Pc", "Pf", "Po", "Pp", "Pq", "Qc", "Ql",
	"Qo", "Qq", "Re", "Rs", "Rv", "Sc", "Sh", "Sm", "So", "Sq", "Ss", "St", "Sx", "Sy",
	"Ta", "Tg", "Tn", "Ud", "Ux", "Va", "Vt", "Xc", "Xo", "Xr",
};
static_assert(sizeof(all) / sizeof(all[0]) == 121);

// The two-byte names as a bit map indexed by their bytes, and the four of
// three bytes: one lookup for each word that could be a name.
struct table {
	uint64_t two[1024] = {};
	std::string_view three[4] = {};
	constexpr table()
	{
		size_t k = 0;
		for (std::string_view m : all) {
			if (m.size() == 2) {
				unsigned i = static_cast<unsigned char>(m[0]) << 8 | static_cast<unsigned char>(m[1]);
				two[i >> 6] |= uint64_t{1} << (i & 63);
			} else
				three[k++] = m;
		}
	}
};
inline constexpr table names;
static_assert(names.three[3] == "Bsx");

} // namespace mdocnames

inline bool ismdocmacro(const char *s, size_t n)
{
	if (n == 2) {
		unsigned i = static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
		return (mdocnames::names.two[i >> 6] >> (i & 63)) & 1;
	}
	// The four of three letters: Brc, Bro, Brq, Bsx.
	static_assert(mdocnames::names.three[0] == "Brc" && mdocnames::names.three[1] == "Bro" &&
	              mdocnames::names.three[2] == "Brq" && mdocnames::names.three[3] == "Bsx");
	return n == 3 && s[0] == 'B' &&
	       ((s[1] == 'r' && (s[2] == 'c' || s[2] == 'o' || s[2] == 'q')) || (s[1] == 's' && s[2] == 'x'));
}

// ---------------------------------------------------------------------------
// The macros open on a macro line.

// The kind of the macro that begins `name` (a name, or a line of
// arguments).  A font's name is written again after a macro nested in it.
inline framekind framekindof(const char *name)
{
	if (name[0] == '\0' || name[1] == '\0' || (name[2] != '\0' && name[2] != ' '))
		return FRAME_OTHER;
	switch (static_cast<unsigned char>(name[0]) << 8 | static_cast<unsigned char>(name[1])) {
	case 'E' << 8 | 'm':
	case 'S' << 8 | 'y':
	case 'L' << 8 | 'i':
	case 'V' << 8 | 'a':
	case 'P' << 8 | 'a':
	case 'E' << 8 | 'v':
	case 'I' << 8 | 'c':
	case 'F' << 8 | 'l':
	case 'A' << 8 | 'r':
	case 'C' << 8 | 'm':
		return FRAME_FONT;
	case 'S' << 8 | 'h':
	case 'S' << 8 | 's':
	case 'S' << 8 | 'x':
		return FRAME_HEADING;
	case 'N' << 8 | 'd':
		return FRAME_NAME;
	default:
		return FRAME_OTHER;
	}
}

// The line's macros are a heading's or the description's: a command inside
// writes its text alone.
inline bool plainline(const texistate *p)
{
	return !p->frames.empty() && p->frames.front().kind >= FRAME_HEADING;
}

// The macro line's macros with the one of the command being dispatched
// continuing it (an inline macro glued to the line's macro).
// Whether the word at s, n bytes long, is guarded on a macro line: it names
// a macro and stands after a space, or it is code made of delimiters alone.
inline bool guardedword(const texistate *p, const char *s, size_t n, bool afterspace)
{
	return (afterspace && (n == 2 || n == 3) && ismdocmacro(s, n)) ||
	       (p->codedepth && delimiterbyte(s[0]) && onlydelimiters(s, n));
}

// simplewrite on a macro line just opened where output is live, the text
// neither small capitals nor literal: only the sink's room is checked.
[[gnu::always_inline]] inline bool simplecopy(texistate *p, size_t &pos, size_t n)
{
	if (!outhasroom(p, 3 * n + 2))
		return false;
	texiinput &in = TOP(p);
	const char *s = in.text.at(pos + 1);
	outsink &o = p->out;
	char *d = o.data() + o.len;
	// A word after the macro's name or a space is a whole argument; a
	// group whose words need no guard is copied whole.
	// Closing punctuation that ends a word and three hyphens are left to
	// the word writer.
	bool guards = false;
#ifdef __SSE2__
	if (n < 16 && in.text.size() - pos > 16) {
		// The words are read off the spaces of one block.
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
		const unsigned sp = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & ((1u << n) - 1);
		const unsigned dashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
		if ((dashes & dashes >> 1 & dashes >> 2 & ((1u << n) - 1)) != 0)
			return false;
		for (size_t i = 0; i < n;) {
			const unsigned after = sp >> i;
			const size_t len = after ? static_cast<size_t>(__builtin_ctz(after)) : n - i;
			if (trailingbyte(s[i + len - 1]))
				return false;
			guards = guards || guardedword(p, s + i, len, i != 0 || o.last == ' ');
			i += len + 1;
		}
	} else
#endif
		for (size_t i = 0, j = 0; i < n; i = ++j) {
			while (j < n && s[j] != ' ') {
				if (s[j] == '-' && j + 2 < n && s[j + 1] == '-' && s[j + 2] == '-')
					return false;
				j++;
			}
			if (trailingbyte(s[j - 1]))
				return false;
			guards = guards || guardedword(p, s + i, j - i, i != 0 || o.last == ' ');
		}
	if (!guards) {
		shortcopy(d, s, n);
		d += n;
	} else
		for (size_t i = 0, j = 0; i < n; i = ++j) {
			while (j < n && s[j] != ' ')
				j++;
			if (guardedword(p, s + i, j - i, i != 0 || o.last == ' ')) {
				d[0] = '\\';
				d[1] = '&';
				d += 2;
			}
			shortcopy(d, s + i, j - i + (j < n));
			d += j - i + (j < n);
		}
	o.len = static_cast<size_t>(d - o.data());
	o.last = s[n - 1];
	p->column += n;
	p->parabreak = 0;
	// The braces and the words hold no newline.
	pastword(in, pos, n + 2);
	return true;
}

inline void framepush(texistate *p, const macroframe &f)
{
	p->frames.push_back(f);
	p->frames.back().continued = p->joinnext;
	p->joinnext = false;
	p->openmacros++;
}

// Writes the name of a macro on the output line: the line's first begins
// it (ending a text line first), a later one follows a space.
void macroopenslow(texistate *p, const char *name);
inline void writemacro(texistate *p, const char *name)
{
	// Every name has two letters at least, and most have two.
	assert(name[0] != '\0' && name[1] != '\0');
	const size_t n = name[2] == '\0' ? 2 : shortlen(name);
	char *d = outroom(p, n, 3);
	if (d == nullptr)
		macroopenslow(p, name);
	else {
		const bool first = !p->linemacro;
		size_t column = p->column;
		if (first && column != 0) {
			*d++ = '\n';
			column = 0;
		}
		// A macro right after another's name, with no blank of the
		// source between them, takes the blank that name left.
		if (first || p->out.last != ' ' || p->pendingspace)
			*d++ = first ? '.' : ' ';
		else
			column--;
		shortcopy(d, name, n);
		d += n;
		*d++ = ' ';
		outcommit(p, d);
		p->column = column + n + 1;
	}
	p->linemacro = true;
	p->pendingspace = 0;
	p->lineowe = OWE_NOTHING;
}
// Ends the macro line once its last macro is closed.
inline void endmacroline(texistate *p)
{
	if (p->linemacro) {
		outsink &o = p->out;
		if (o.len < o.cap) {
			o.data()[o.len++] = '\n';
			o.last = '\n';
		} else
			outbyte(p, '\n');
		p->column = 0;
	}
	p->linemacro = false;
	p->lineowe = OWE_NOTHING;
	p->pendingspace = 0;
}

// What the line owes the text about to be written, which is punctuation
// alone (delim) or not: a space, the name of the macro around.  Returns
// how the text is guarded: JOIN_GUARD, a delimiter right after "Ns", which
// mdoc would move; JOIN_BARE, punctuation after a nested macro, which mdoc
// is to set as punctuation, code or not.
enum joinguard { JOIN_PLAIN, JOIN_GUARD, JOIN_BARE };
joinguard owedjoin(texistate *p, bool delim);
