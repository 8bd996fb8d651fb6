// Running and literal text in bulk: the words and white space between two
// commands, classified sixteen or thirty-two bytes at a time and written
// straight into the sink's buffer, exactly as the flow of words would write
// them one by one.  Plain text is most of a manual, so this is where the
// time goes.

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>

#include "writer/writer.h"

namespace {

enum : unsigned char { ORDINARY, WHITE, STOP, SPECIAL };

// How running text treats each byte, on a text line and on a macro line
// (where a double quote is written as an escape).
struct runclass {
	unsigned char cls[256];
	constexpr explicit runclass(bool macroline) : cls{}
	{
		for (unsigned char c : {' ', '\t', '\n'})
			cls[c] = WHITE;
		for (unsigned char c : {'@', '{', '}'})
			cls[c] = STOP;
		for (unsigned char c : {'\\', '`', '\''})
			cls[c] = SPECIAL;
		if (macroline)
			cls[static_cast<unsigned char>('"')] = SPECIAL;
	}
};
constexpr runclass runbytes(false), macrorunbytes(true);

// A plain span is most of running text: ordinary bytes, and single spaces or
// newlines each followed by an ordinary byte.  It goes out as it stands but
// for its newlines (spaces in the page) and the line breaks of wrapping.
// Returns the end of the span that begins at s (an ordinary byte), at most
// lim; e is the end of the text.  (Byte by byte: the blocks below take
// all but the last sixteen bytes of a text, where SSE2 is there.)
// On a line of its own (a heading, a tag) a newline ends the text instead.
// Three hyphens in a row, at s of a text that ends at e: a dash.
inline bool dashat(const char *s, const char *e)
{
	return *s == '-' && e - s >= 3 && s[1] == '-' && s[2] == '-';
}

template <bool line>
inline bool plainbreak(const char *s, const char *e)
{
	unsigned char c = static_cast<unsigned char>(*s);
	if (c == ' ' || (c == '\n' && !line))
		return s + 1 == e || runbytes.cls[static_cast<unsigned char>(s[1])] != ORDINARY || dashat(s + 1, e);
	return runbytes.cls[c] != ORDINARY || dashat(s, e);
}

// The end of the word at s: its first white byte or stop, or e.
inline const char *wordend(const char *s, const char *e)
{
#ifdef __SSE2__
	if (e - s >= 16) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
		auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
		const __m128i m = _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(' '), eq('\t')), _mm_or_si128(eq('\n'), eq('@'))),
		                               _mm_or_si128(eq('{'), eq('}')));
		if (const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(m)))
			return s + __builtin_ctz(stops);
		s += 16;
	}
#endif
	// WHITE and STOP are the two classes after ORDINARY.
	while (s < e && static_cast<unsigned char>(runbytes.cls[static_cast<unsigned char>(*s)] - WHITE) > STOP - WHITE)
		s++;
	return s;
}

#ifdef __SSE2__
// The bytes of a block of W (sixteen or thirty-two) where three hyphens
// begin, from the mask of its hyphens: past the block the next byte is
// known (`next`) and the one after it taken for a hyphen, so that a run
// that may go on past the block is cut at its start.
template <unsigned W>
inline uint64_t dashstarts(uint64_t hyphens, bool next)
{
	hyphens |= uint64_t{next} << W | uint64_t{1} << (W + 1);
	return hyphens & hyphens >> 1 & hyphens >> 2 & ((uint64_t{1} << W) - 1);
}
#endif

#ifdef __SSE2__
// The bytes of a block of sixteen that are not ordinary (white, stops and
// specials), as a mask, and those of them that are not white either.  On a
// line of its own a newline is never white; on a macro line a double quote
// is special.
template <bool line, bool dq>
inline void classify(const char *s, unsigned &white, unsigned &other)
{
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
	auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
	__m128i w = eq(' '), o = _mm_or_si128(eq('\t'), eq('@'));
	if (line)
		o = _mm_or_si128(o, eq('\n'));
	else
		w = _mm_or_si128(w, eq('\n'));
	o = _mm_or_si128(o, _mm_or_si128(eq('{'), eq('}')));
	o = _mm_or_si128(o, _mm_or_si128(eq('\\'), eq('`')));
	o = _mm_or_si128(o, eq('\''));
	if (dq)
		o = _mm_or_si128(o, eq('"'));
	white = static_cast<unsigned>(_mm_movemask_epi8(w));
	other = static_cast<unsigned>(_mm_movemask_epi8(o));
}
#endif

template <bool line>
const char *plainspan(const char *s, const char *lim, const char *e)
{
	while (s < lim && !plainbreak<line>(s, e))
		s++;
	return s;
}

// Copies the run of ordinary bytes from s to o, at most up to lim, and
// returns its end, which is also where three hyphens begin; e is the end
// of the text, dq on a macro line.  Blocks of sixteen are stored as they
// are classified, so o must have room for the run and sixteen bytes more.
template <bool line, bool dq>
const char *ordinarycopy(char *&o, const char *s, const char *lim, const char *e)
{
	constexpr const runclass &rc = dq ? macrorunbytes : runbytes;
#ifdef __SSE2__
	while (lim - s >= 16) {
		unsigned white, other;
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
		classify<line, dq>(s, white, other);
		const unsigned hyphens = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-'))));
		other |= static_cast<unsigned>(dashstarts<16>(hyphens, true));
		if ((white | other) != 0) {
			const unsigned n = static_cast<unsigned>(__builtin_ctz(white | other));
			o += n;
			return s + n;
		}
		o += 16;
		s += 16;
	}
#endif
	while (s < lim && rc.cls[static_cast<unsigned char>(*s)] == ORDINARY && !dashat(s, e))
		*o++ = *s++;
	return s;
}

// The same for literal text, from a byte that is copied whatever it is: all
// but commands, braces, backslashes and newlines.  Quotes are written as
// typed there.
inline const char *literalcopy(char *&o, const char *s, const char *lim)
{
	*o++ = *s++;
#ifdef __SSE2__
	while (lim - s >= 16) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
		auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
		__m128i m = _mm_or_si128(eq('\n'), eq('@'));
		m = _mm_or_si128(m, _mm_or_si128(eq('{'), eq('}')));
		m = _mm_or_si128(m, eq('\\'));
		if (unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(m))) {
			const unsigned n = static_cast<unsigned>(__builtin_ctz(stop));
			o += n;
			return s + n;
		}
		o += 16;
		s += 16;
	}
#endif
	while (s < lim && *s != '\n' && *s != '\\' && runbytes.cls[static_cast<unsigned char>(*s)] != STOP)
		*o++ = *s++;
	return s;
}

// Copies n bytes of a plain span, its newlines as spaces, and counts the
// newlines for the position's line and column.
struct newlines {
	size_t count = 0;
	const char *last = nullptr;
};

inline char *copyplain(char *o, const char *s, size_t n, newlines &nl)
{
	// Newlines are about one in seventy bytes: copy, then mend them.
	std::memcpy(o, s, n);
	for (const char *q = s; (q = static_cast<const char *>(std::memchr(q, '\n', s + n - q))) != nullptr; q++) {
		o[q - s] = ' ';
		nl.count++;
		nl.last = q;
	}
	return o + n;
}

// A special byte at s: a backslash escaped, a double quote (special only on
// a macro line) as its escape, a pair of quotes as one typographic quote, a
// lone quote as it stands.
inline char *specialbyte(char *o, const char *&s, const char *e, size_t &column)
{
	if (*s == '\\') {
		std::memcpy(o, "\\e", 2);
		s++;
		column++;
		return o + 2;
	}
	if (*s == '"') {
		std::memcpy(o, "\\(dq", 4);
		s++;
		column++;
		return o + 4;
	}
	if (s + 1 < e && s[1] == *s) {
		std::memcpy(o, *s == '`' ? "\\(lq" : "\\(rq", 4);
		s += 2;
		column += 4;
		return o + 4;
	}
	*o = *s++;
	column++;
	return o + 1;
}

// The bulk writers write straight into the sink's buffer through a local
// pointer, which no store can alias.  One step writes at most OSLACK bytes
// but for a span, and a span of n bytes at most 2n; each step first makes
// sure of twice OSLACK bytes of room.  The page makes room by writing its
// buffer out; a held sink grows, and the writer then takes up its new
// buffer (base and end).
constexpr size_t OSLACK = 16;

struct outcursor {
	char *o, *base, *end;
};

// Room for the next step of a bulk writer, at o of the sink's buffer.
[[gnu::noinline]] outcursor outmore(texistate *p, char *o, char *base)
{
	p->out.len = static_cast<size_t>(o - base);
	if (o > base)
		p->out.last = o[-1];
	if (p->out.held)
		outgrow(p, 4 * OSLACK);
	else
		outflush(p);
	base = p->out.data();
	return {base + p->out.len, base, base + p->out.cap};
}


// The buffer of the sink, with room for a first step.
inline char *outstart(texistate *p, char *&base, char *&end)
{
	if (p->out.held)
		outgrow(p, 4 * OSLACK);
	assert(p->out.cap >= 4 * OSLACK);
	base = p->out.data();
	end = base + p->out.cap;
	return base + p->out.len;
}

inline void outsettle(texistate *p, char *o)
{
	p->out.len = static_cast<size_t>(o - p->out.data());
	if (p->out.len > 0)
		p->out.last = o[-1];
}

#ifdef __SSE2__
// The masks of the bytes of a block of sixteen at s that are white (spaces,
// and newlines but on a line of its own), that end a plain span whatever
// follows them (stops, specials and tabs), and that are newlines; the block
// is stored at o with its newlines as spaces.
struct blockmasks {
	unsigned white, other, nl, hyphens;
};

template <bool line>
inline blockmasks plainblock(const char *s, char *o)
{
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
	auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
	const __m128i nlv = eq('\n');
	__m128i w = eq(' '), x = _mm_or_si128(eq('\t'), eq('@'));
	if (line)
		x = _mm_or_si128(x, nlv);
	else
		w = _mm_or_si128(w, nlv);
	x = _mm_or_si128(x, _mm_or_si128(eq('{'), eq('}')));
	x = _mm_or_si128(x, _mm_or_si128(eq('\\'), eq('`')));
	x = _mm_or_si128(x, eq('\''));
	const __m128i tospace = _mm_set1_epi8(' ' ^ '\n');
	_mm_storeu_si128(reinterpret_cast<__m128i *>(o), line ? v : _mm_xor_si128(v, _mm_and_si128(nlv, tospace)));
	return {static_cast<unsigned>(_mm_movemask_epi8(w)), static_cast<unsigned>(_mm_movemask_epi8(x)),
	    line ? 0 : static_cast<unsigned>(_mm_movemask_epi8(nlv)), static_cast<unsigned>(_mm_movemask_epi8(eq('-')))};
}

// One window of W bytes (sixteen or thirty-two) of a plain span at s, a
// byte after the window being readable: the window is stored at o and cut
// where the span ends or where its first white byte at or past the wrap
// column becomes a line break (a "." after it guarded).  Returns false when
// the span ended inside the window, at the byte s is left on.
template <bool line, unsigned W>
inline bool plainwindow(char *&o, const char *&s, size_t &column, newlines &nl)
{
	const blockmasks a = plainblock<line>(s, o);
	uint64_t white = a.white, other = a.other, nls = a.nl, hyphens = a.hyphens;
	if (W == 32) {
		const blockmasks b = plainblock<line>(s + 16, o + 16);
		white |= uint64_t{b.white} << 16;
		other |= uint64_t{b.other} << 16;
		nls |= uint64_t{b.nl} << 16;
		hyphens |= uint64_t{b.hyphens} << 16;
	}
	// Three hyphens are a dash, which the loop around writes.
	if (hyphens != 0)
		other |= dashstarts<W>(hyphens, s[W] == '-');
	uint64_t after = (white | other) >> 1;
	after |= uint64_t{runbytes.cls[static_cast<unsigned char>(s[W])] != ORDINARY} << (W - 1);
	unsigned n = static_cast<unsigned>(__builtin_ctzll(other | (white & after) | uint64_t{1} << W));
	// A line break replaces its white byte where it stands, so the window
	// goes on after it; only a "." after it, which needs a guard, cuts the
	// window there.  A window is shorter than a line: it holds one break
	// at most.
	size_t wrapped = SIZE_MAX;
	bool guard = false;
	if (column + n > WRAPCOLUMN) {
		const size_t free = column < WRAPCOLUMN ? WRAPCOLUMN - column : 0;
		if (const uint64_t at = white & ((uint64_t{1} << n) - 1) & (~uint64_t{0} << free)) {
			wrapped = static_cast<size_t>(__builtin_ctzll(at));
			if (s[wrapped + 1] == '.') {
				n = static_cast<unsigned>(wrapped) + 1;
				guard = true;
			}
		}
	}
	for (uint64_t m = nls & ((uint64_t{1} << n) - 1); m; m &= m - 1) {
		nl.count++;
		nl.last = s + __builtin_ctzll(m);
	}
	if (wrapped != SIZE_MAX) {
		o[wrapped] = '\n';
		column = n - wrapped - 1;
		o += n;
		s += n;
		if (guard) {
			// The window was cut before a ".".
			*o++ = '\\';
			*o++ = '&';
			return true;
		}
		return n == W;
	}
	o += n;
	s += n;
	column += n;
	return n == W;
}

// Running text in windows of thirty-two bytes, and sixteen near the end,
// from the inside of a word (s is an ordinary byte, or a special one after
// a byte of the word) on.  Between spans, special bytes and runs of white
// space before an ordinary byte are written here too, as the element loop
// would write them, so that the loop sees only what ends the run or needs
// a look of its own: a command or brace, a blank line, white space before
// one of those or a special byte, and the last sixteen bytes of the text.
// A window is read only while a byte after it remains, which tells whether
// white space at its end goes on the span, and written only while room for
// it and OSLACK bytes more remains.  Returns where it stopped; `owed` is
// set when it stopped after white space, which then owes the next word a
// space.
template <bool line>
[[gnu::always_inline]] inline const char *plainblocks(char *&o, const char *s, const char *e, const char *oend, size_t &column, newlines &nl,
    bool blankbreaks, bool &owed)
{
	for (;;) {
		if (e - s > 32 && oend - o >= static_cast<ptrdiff_t>(32 + OSLACK)) {
			if (plainwindow<line, 32>(o, s, column, nl))
				continue;
		} else if (e - s > 16 && oend - o >= static_cast<ptrdiff_t>(16 + OSLACK)) {
			if (plainwindow<line, 16>(o, s, column, nl))
				continue;
		} else
			return s;

		// The span ends at s: a special byte, white space that does not
		// go on as a span, or what ends the run.
		const unsigned char c = static_cast<unsigned char>(*s);
		if (runbytes.cls[c] == SPECIAL) {
			o = specialbyte(o, s, e, column);
			continue;
		}
		if (runbytes.cls[c] != WHITE || (line && c == '\n'))
			return s;
		// White space: owed as one space (or a line break) to an
		// ordinary byte after it; a blank line is left to the loop.
		const char *t = s;
		for (; t < e && whitebyte(*t); t++) {
			if (*t != '\n')
				continue;
			if (line || (blankbreaks && t[-1] == '\n'))
				break;
			nl.count++;
			nl.last = t;
		}
		s = t;
		if (t == e || runbytes.cls[static_cast<unsigned char>(*t)] != ORDINARY) {
			owed = true;
			return s;
		}
		if (column >= WRAPCOLUMN) {
			*o++ = '\n';
			column = 0;
			if (*s == '.') {
				*o++ = '\\';
				*o++ = '&';
			}
		} else {
			*o++ = ' ';
			column++;
		}
	}
}
#endif

// Moves pos past the n bytes of a bulk run that ended at s, whose newlines
// were counted as it went.
inline void pastrun(texistate *p, size_t &pos, size_t n, const char *s, const newlines &nl)
{
	texiinput &in = TOP(p);
	if (in.splicerem == 0) {
		in.line += nl.count;
		in.col = nl.last ? static_cast<size_t>(s - nl.last - 1) : in.col + n;
		pos += n;
	} else
		advanceto(p, pos, pos + n);
}

} // namespace

// Running text in bulk: the words and white space from pos on, up to a
// command, a brace, the end of the input, or a blank line that calls for a
// paragraph break.  It writes exactly what skipspace and emitword would,
// element by element; callers use it only in filled text with output live,
// where those come down to copying words, collapsing white space, wrapping
// long lines and, on a macro line, guarding words that name macros and
// escaping double quotes.  Plain text is most of a manual, so this is where
// the time goes.
//
// On a macro line a word that ends in punctuation is left to the word
// writer, which sets the punctuation apart or guards it: the run stops
// before it and returns true.
template <bool line, bool dq, bool macroline>
static bool runtext(texistate *p, size_t &pos)
{
	assert(!p->ignoredepth && !p->literaldepth && dq == quoteline(p) && macroline == (p->openmacros != 0));
	constexpr const runclass &rc = dq ? macrorunbytes : runbytes;
	bool punctword = false;
	texiinput &in = TOP(p);
	size_t size = in.text.size();
	if (pos >= size)
		return false;
	const char *const start = in.text.at(pos), *const e = start + (size - pos);
	const char *s = start;
	size_t column = p->column;
	int pending = p->pendingspace;
	bool inword = false;
	int parabreak = p->parabreak;
	const int blankbreaks = p->listkind != LIST_TABLE;
	newlines nl;

	char *obase, *oend;
	char *o = outstart(p, obase, oend);

	while (s < e) {
		if (static_cast<size_t>(oend - o) < 2 * OSLACK) {
			outcursor c = outmore(p, o, obase);
			o = c.o;
			obase = c.base;
			oend = c.end;
		}
		unsigned char c = static_cast<unsigned char>(*s);
		unsigned char cls = rc.cls[c];
		if (line && c == '\n')
			break;
		if (cls == WHITE) {
			// A blank line is left to skipspace, which writes the break.
			if (c == '\n' && !parabreak && blankbreaks && (s > start || pos != 0) &&
			    (s > start ? s[-1] : in.text.byte(pos - 1)) == '\n')
				break;
			if (c == '\n') {
				nl.count++;
				nl.last = s;
			}
			pending = 1;
			inword = false;
			s++;
			continue;
		}
		if (cls == STOP)
			break;

		if (!inword) {
			const char *w = s;
			if (dq) {
				// The word's end: a word that ends in punctuation is the
				// word writer's; one that names a macro is guarded.
				w = wordend(s + 1, e);
				if (trailingbyte(w[-1])) {
					punctword = true;
					break;
				}
			}
			inword = true;
			if (pending) {
				if (column >= WRAPCOLUMN && !macroline) {
					*o++ = '\n';
					column = 0;
				} else if (column != 0) {
					*o++ = ' ';
					column++;
				}
				pending = 0;
			}
			parabreak = 0;
			if (dq && w - s < 4 && (w == e || (*w != '@' && *w != '{')) &&
			    (o > obase ? o[-1] : p->out.last) == ' ' && ismdocmacro(s, static_cast<size_t>(w - s))) {
				*o++ = '\\';
				*o++ = '&';
			}
			if (column == 0 && (c == '.' || (c == '\'' && !(s + 1 < e && s[1] == '\'')))) {
				*o++ = '\\';
				*o++ = '&';
			}
		}
		if (c == '-' && dashat(s, e)) {
			std::memcpy(o, "\\(em", 4);
			o += 4;
			s += 3;
			column++;
			continue;
		}
		if (cls == ORDINARY && macroline) {
			size_t room = static_cast<size_t>(oend - o) - OSLACK;
			const char *x = ordinarycopy<line, dq>(o, s, static_cast<size_t>(e - s) < room ? e : s + room, e);
			column += static_cast<size_t>(x - s);
			s = x;
			continue;
		}
		if (cls == ORDINARY) {
			// A plain span: the white space in it before a word owes
			// that word a space, or a line break once the line is long.
#ifdef __SSE2__
			bool owed = false;
			if (const char *x = plainblocks<line>(o, s, e, oend, column, nl, blankbreaks, owed); x != s) {
				s = x;
				if (owed) {
					pending = 1;
					inword = false;
				}
				continue;
			}
#endif
			size_t fit = static_cast<size_t>(oend - o - OSLACK) / 2;
			const char *x = plainspan<line>(s, static_cast<size_t>(e - s) < fit ? e : s + fit, e);
			while (s < x) {
				size_t free = column < WRAPCOLUMN ? WRAPCOLUMN - column : 0;
				if (static_cast<size_t>(x - s) <= free) {
					o = copyplain(o, s, static_cast<size_t>(x - s), nl);
					column += static_cast<size_t>(x - s);
					s = x;
					break;
				}
				o = copyplain(o, s, free, nl);
				column += free;
				s += free;
				const char *w = s;
				while (w < x && *w != ' ' && *w != '\n')
					w++;
				o = copyplain(o, s, static_cast<size_t>(w - s), nl);
				column += static_cast<size_t>(w - s);
				s = w;
				if (w == x)
					break;
				*o++ = '\n';
				column = 0;
				if (*w == '\n') {
					nl.count++;
					nl.last = w;
				}
				s = w + 1;
				if (*s == '.') {
					*o++ = '\\';
					*o++ = '&';
				}
			}
			continue;
		}
		o = specialbyte(o, s, e, column);
	}
	outsettle(p, o);
	p->parabreak = parabreak;
	p->column = column;
	p->pendingspace = pending;
	pastrun(p, pos, static_cast<size_t>(s - start), s, nl);
	return punctword;
}

// The words of a macro line, one by one through the word writer, and the
// single spaces between them owed as the parse loop would owe them.
static void macrowords(texistate *p, size_t &pos)
{
	texiinput &in = TOP(p);
	for (;;) {
		emitword(p, pos, 0);
		if (in.text.size() - pos < 2)
			return;
		const char *s = in.text.at(pos);
		const unsigned char next = runbytes.cls[static_cast<unsigned char>(s[1])];
		if (s[0] != ' ' || next == WHITE || next == STOP)
			return;
		p->pendingspace = 1;
		pastword(in, pos, 1);
	}
}

// The words of a macro line: in bulk, but for a word that ends in
// punctuation, and for all of them where the line owes a join or keeps its
// punctuation on its words.
template <bool line>
static void macrotext(texistate *p, size_t &pos)
{
	if (p->lineowe != OWE_NOTHING || p->asisdepth || p->frames.empty() || p->frames.front().kind == FRAME_NAME) {
		macrowords(p, pos);
		return;
	}
	while (runtext<line, true, true>(p, pos))
		emitword(p, pos, 0);
}

// Macro lines, where a double quote is special, get a variant of their own,
// and so do the rows of a table, which are not wrapped: the choice is made
// once per run, not per byte.  A program page's text goes word by word, its
// text lines breaking at sentences.
void textrun(texistate *p, size_t &pos)
{
	if (p->policy.textlines)
		emitword(p, pos, 0);
	else if (quoteline(p))
		macrotext<false>(p, pos);
	else if (p->openmacros)
		runtext<false, false, true>(p, pos);
	else if (p->displaydepth != 0 && p->displaydepth == p->blockdepth)
		// A display's own lines end where the source's do.
		runtext<true, false, false>(p, pos);
	else
		runtext<false, false, false>(p, pos);
}

// The same up to the end of the line, whose newline stays: the words and
// blanks of a heading or a tag.
void textline(texistate *p, size_t &pos)
{
	if (p->policy.textlines)
		emitword(p, pos, 0);
	else if (quoteline(p))
		macrotext<true>(p, pos);
	else if (p->openmacros)
		runtext<true, false, true>(p, pos);
	else
		runtext<true, false, false>(p, pos);
}

// Literal text in bulk: words and white space from pos on, up to a command,
// a brace or the end of the input, exactly as skipspace and emitword write
// them in literal context with output live and no line macro open: white
// space as it stands, words with their escapes, nothing owed between them.
void literalrun(texistate *p, size_t &pos)
{
	assert(!p->ignoredepth && p->literaldepth && !p->openmacros);
	texiinput &in = TOP(p);
	size_t size = in.text.size();
	const char *const start = in.text.at(pos), *const e = start + (size - pos);
	const char *s = start;
	size_t column = p->column;
	bool wrote = false;
	p->pendingspace = 0; // the first word spends it, and nothing owes one after
	char *obase, *oend;
	char *o = outstart(p, obase, oend);
	newlines nl;
	while (s < e) {
		if (static_cast<size_t>(oend - o) < 2 * OSLACK) {
			outcursor c = outmore(p, o, obase);
			o = c.o;
			obase = c.base;
			oend = c.end;
		}
		unsigned char c = static_cast<unsigned char>(*s);
		unsigned char cls = runbytes.cls[c];
		if (cls == STOP)
			break;
		wrote = true;
		if (c == '\n') {
			*o++ = '\n';
			column = 0;
			nl.count++;
			nl.last = s++;
			continue;
		}
		if (column == 0 && (c == '.' || c == '\'')) {
			*o++ = '\\';
			*o++ = '&';
		}
		if (c != '\\') {
			size_t room = static_cast<size_t>(oend - o) - OSLACK;
			const char *x = literalcopy(o, s, static_cast<size_t>(e - s) < room ? e : s + room);
			column += static_cast<size_t>(x - s);
			s = x;
		} else
			o = specialbyte(o, s, e, column);
	}
	outsettle(p, o);
	if (wrote)
		p->parabreak = 0;
	p->column = column;
	pastrun(p, pos, static_cast<size_t>(s - start), s, nl);
}
