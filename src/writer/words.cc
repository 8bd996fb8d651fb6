// The flow of words: white space in the input owed to the next word as a
// space (a blank line as a paragraph break), each word written with its
// escapes, quotes and guards, long text lines wrapped, and the few plain
// words in braces that a font or reference command writes in one piece.
// The program page's word rules live here too: a new sentence on a new
// line, text lines within 80 bytes, closing punctuation apart on a macro
// line, and its SEE ALSO references.

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>
#include <string>
#include <string_view>

#include "writer/writer.h"

// White space at pos (skipspace has looked): copied in literal text, else
// owed as a space, and a blank line as a paragraph break.
size_t skipwhitespace(texistate *p, size_t &pos)
{
	texiinput &in = TOP(p);
	size_t size = in.text.size();
	if (p->literaldepth) {
		// Literal text keeps its white space as it stands.
		size_t end = pos;
		while (end < size && whitebyte(*in.text.at(end)))
			end++;
		outtext(p, in.text.at(pos), end - pos);
		advanceto(p, pos, end);
		return pos;
	}
	const char *s = in.text.at(pos);
	const size_t start = pos, n = size - pos;
	const bool breaks = p->listkind != LIST_TABLE;
	int pending = p->pendingspace;
	size_t i = 0, lines = 0, lastnl = 0;
	for (; i < n && whitebyte(s[i]); i++) {
		pending = 1;
		if (s[i] != '\n')
			continue;
		// A blank line is two adjacent newlines, whoever consumed the first.
		if (breaks && !p->parabreak && start + i != 0 && (i ? s[i - 1] : in.text.byte(start - 1)) == '\n') {
			p->pendingspace = 1;
			advanceto(p, pos, start + i);
			outparabreak(p);
			p->parabreak = 1;
			pending = p->pendingspace;
			lines = 0;
		}
		lines++;
		lastnl = i;
	}
	p->pendingspace = pending;
	// A line of a display's own text ends with a line break (a paragraph
	// break written here has set parabreak).
	if (p->displaydepth != 0 && p->displaydepth == p->blockdepth && lines != 0 && breaks && p->openmacros == 0 &&
	    !p->parabreak) {
		outlinebreak(p);
		p->pendingspace = 0;
	}
	// The white space from pos on (past any break written) moves only the
	// line and column.
	if (in.splicerem == 0) {
		in.line += lines;
		in.col = lines ? i - lastnl - 1 : in.col + (start + i - pos);
		pos = start + i;
	} else
		advanceto(p, pos, start + i);
	return pos;
}

namespace {

// Bytes that end a word, without and with "," as the extra delimiter.
struct wordclass {
	bool stop[256];
	constexpr explicit wordclass(bool comma) : stop{}
	{
		for (unsigned char c : {' ', '\t', '\n', '@', '{', '}'})
			stop[c] = true;
		stop[static_cast<unsigned char>(',')] = comma;
	}
};
constexpr wordclass wordstop(false), argstop(true);

// Bytes after which a word stands as a whole argument of a macro line.
constexpr struct argendclass {
	bool end[256];
	constexpr argendclass() : end{}
	{
		for (unsigned char c : {' ', '\t', '\n', '}', ','})
			end[c] = true;
	}
} argend;

// Bytes inside a word that are not written as they stand, on a text line
// and on a macro line.
// Quotes are special where pairs of them become typographic quotes: not in
// code or literal text, where they are written as typed.
struct wordspecialclass {
	bool special[256];
	constexpr explicit wordspecialclass(bool macroline, bool typed) : special{}
	{
		special[static_cast<unsigned char>('\\')] = true;
		special[static_cast<unsigned char>('`')] = !typed;
		special[static_cast<unsigned char>('\'')] = !typed;
		special[static_cast<unsigned char>('"')] = macroline;
	}
};
constexpr wordspecialclass wordspecial[2][2] = {
	{wordspecialclass(false, false), wordspecialclass(false, true)},
	{wordspecialclass(true, false), wordspecialclass(true, true)},
};

} // namespace

bool mdocname(std::string_view w)
{
	return ismdocmacro(w.data(), w.size());
}

// The length of the word at s, of the avail bytes there: up to white space,
// a command, a brace or the delimiter.  Sixteen bytes at a time where
// they can be read.
static inline size_t wordlength(const char *s, size_t avail, char delim)
{
	const bool *stop = delim ? argstop.stop : wordstop.stop;
	size_t n = 0;
#ifdef __SSE2__
	while (avail - n >= 16) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n));
		auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
		__m128i m = _mm_or_si128(_mm_or_si128(eq(' '), eq('\t')), _mm_or_si128(eq('\n'), eq('@')));
		m = _mm_or_si128(m, _mm_or_si128(eq('{'), eq('}')));
		if (delim)
			m = _mm_or_si128(m, eq(delim));
		if (const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(m)))
			return n + static_cast<size_t>(__builtin_ctz(stops));
		n += 16;
	}
#endif
	while (n < avail && !stop[static_cast<unsigned char>(s[n])])
		n++;
	return n;
}

// Writes the word at pos: the owed space (or a line break once the line is
// long), then the word's bytes up to white space, a command, a brace or the
// delimiter.  Paired quotes become typographic quotes; a backslash its
// printed escape.
// The owed space, written as a line break where `brk`.
static inline void spaceorbreak(texistate *p, bool brk)
{
	if (brk) {
		outbyte(p, '\n');
		p->parabreak = 0;
		p->column = 0;
	} else if (p->column != 0) {
		outbyte(p, ' ');
		p->parabreak = 0;
		p->column++;
	}
}

// The owed space before a word, or a line break once the line is long.
static inline void wordspace(texistate *p)
{
	if (p->pendingspace && !p->ignoredepth && !p->literaldepth)
		spaceorbreak(p, p->openmacros == 0 && p->column >= WRAPCOLUMN);
	p->pendingspace = 0;
}

// ---------------------------------------------------------------------------
// Text lines that a formatter's checks pass (a program's page).  The checks
// want a new sentence on a new line, and no text line over 80 bytes; they
// read a sentence's end as a period after two letters or digits (but for
// "nc" and "vs": "inc.", "vs.") before a capital.

constexpr size_t MAXTEXTLINE = 80;

static bool alnumbyte(char c)
{
	return letterbyte(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9');
}

// Whether a text line's owed space before a word that begins with `next`
// is better a line break: the line ends a sentence and the word begins
// another.  What the line holds is read back from the sink, which holds the
// whole section.
static bool sentencebreak(const texistate *p, char next)
{
	const outsink &o = p->out;
	if (next < 'A' || next > 'Z' || p->openmacros != 0 || p->column < 3 || o.len < 3)
		return false;
	const char *e = o.data() + o.len;
	return e[-1] == '.' && alnumbyte(e[-2]) && alnumbyte(e[-3]) && !(e[-3] == 'n' && e[-2] == 'c') &&
	       !(e[-3] == 'v' && e[-2] == 's');
}

// The bytes a word of n input bytes takes on a text line, at most: escapes
// are longer than what they stand for.
static size_t wordbytes(const char *s, size_t n)
{
	size_t extra = 0;
	for (size_t i = 0; i < n; i++)
		extra += s[i] == '\\' || s[i] == '`' || s[i] == '\'' || s[i] == '"' ? 3 : 0;
	return n + extra;
}

// The owed space before the word at s, or a line break: before a word that
// would carry the line past its length, and before a new sentence.
static void pagespace(texistate *p, const char *s, size_t n)
{
	if (p->pendingspace && !p->ignoredepth && !p->literaldepth) {
		// Small capitals are written as capitals.
		char first = n > 0 && p->scdepth && s[0] >= 'a' && s[0] <= 'z' ? static_cast<char>(s[0] - 'a' + 'A') : n > 0 ? s[0] : 0;
		spaceorbreak(p, p->openmacros == 0 && p->column != 0 &&
		                    (p->column >= WRAPCOLUMN ||
		                        (n > 0 && (p->column + 1 + wordbytes(s, n) > MAXTEXTLINE || sentencebreak(p, first)))));
	}
	p->pendingspace = 0;
}

// The owed space of a handler that writes inline text itself, whose first
// byte is `next` when it is known.
void outowedspace(texistate *p, const char *text)
{
	if (p->lineowe != OWE_NOTHING && !p->ignoredepth) {
		// A symbol that writes a delimiter is guarded as a word would be.
		if (owedjoin(p, text[0] != '\0' && text[1] == '\0' && delimiterbyte(text[0])) == JOIN_GUARD)
			outraw(p, "\\&", 2);
		return;
	}
	const char next = text[0];
	if (p->pendingspace && p->column != 0 && p->literaldepth == 0 && !p->ignoredepth) {
		if (p->policy.textlines && sentencebreak(p, next))
			outchar(p, '\n');
		else {
			// A space as outchar writes it, which needs no guard or escape.
			outbyte(p, ' ');
			p->parabreak = 0;
			p->column++;
		}
	}
	p->pendingspace = 0;
}

// A fixed word written as the word writer writes a word of the input after
// white space.
void outword(texistate *p, std::string_view w)
{
	p->pendingspace = 1;
	if (p->lineowe != OWE_NOTHING && !p->ignoredepth)
		owedjoin(p, false);
	else if (p->policy.textlines)
		pagespace(p, w.data(), w.size());
	else
		wordspace(p);
	outtext(p, w.data(), w.size());
}

// The bytes of a word at s, n long: paired quotes become typographic
// quotes, three hyphens a dash, a backslash its printed escape.  wholearg:
// the word ends where an argument of a macro line would; guard: how a word
// of punctuation alone after a nested macro is guarded.
//
// On a macro line, closing punctuation at the end of a word stands apart,
// each character an argument of its own (mdoc then sets it after the word
// as punctuation); where the word is written as typed (code, an address,
// the description), or runs on into a command, it stays on the word, and
// "\&" after it keeps mdoc from taking it for a delimiter.
static void wordout(texistate *p, const char *s, size_t n, bool wholearg, joinguard guard = JOIN_PLAIN)
{
	const bool macroline = quoteline(p);
	// Code and literal text keep their quotes as typed; addresses keep
	// their punctuation and hyphens too.
	const bool typed = p->codedepth || p->literaldepth;
	const bool asis = typed || p->asisdepth;
	const bool *special = wordspecial[macroline][typed].special;
	// Small capitals are written as capitals; what is checked below is
	// the word as it is written.
	std::string caps;
	if (p->scdepth) {
		caps.assign(s, n);
		for (char &c : caps)
			if (c >= 'a' && c <= 'z')
				c = static_cast<char>(c - 'a' + 'A');
		s = caps.data();
	}
	size_t keep = n;
	bool guardafter = false;
	if (macroline) {
		// The description keeps its punctuation as written.
		if (wholearg && n >= 2 && closingbyte(s[n - 1]) && !asis &&
		    !(!p->frames.empty() && p->frames.front().kind == FRAME_NAME)) {
			while (keep > 0 && closingbyte(s[keep - 1]))
				keep--;
			if (keep == 0)
				keep = n;
		}
		// A bracket that closes one opened in the word is no delimiter.
		const char last = keep >= 2 ? s[keep - 1] : 0;
		guardafter = trailingbyte(last) &&
		             !((last == ')' || last == ']') && std::memchr(s, last == ')' ? '(' : '[', keep) != nullptr);
	}
	// A word that is a whole argument of a macro line and names an mdoc
	// macro would be called as that macro; a word of code made of
	// delimiters alone would be moved out of its macro.
	if (macroline && p->out.last == ' ' && wholearg && ismdocmacro(s, keep))
		outraw(p, "\\&", 2);
	else if (guard == JOIN_GUARD || (guard == JOIN_PLAIN && macroline && p->codedepth && onlydelimiters(s, n)))
		outraw(p, "\\&", 2);
	if (needsguard(p, s[0]) && !(s[0] == '\'' && n > 1 && s[1] == '\'' && !typed))
		outraw(p, "\\&", 2);
	size_t i = 0, col = 0;
	while (i < keep) {
		size_t j = i;
		while (j < keep && !special[static_cast<unsigned char>(s[j])] &&
		       (s[j] != '-' || asis || keep - j < 3 || s[j + 1] != '-' || s[j + 2] != '-'))
			j++;
		outraw(p, s + i, j - i);
		col += j - i;
		if (j == keep)
			break;
		if (s[j] == '-') {
			outraw(p, "\\(em", 4);
			col++;
			i = j + 3;
		} else if (s[j] == '\\') {
			outraw(p, "\\e", 2);
			col++;
			i = j + 1;
		} else if (s[j] == '"') {
			outraw(p, "\\(dq", 4);
			col++;
			i = j + 1;
		} else if (j + 1 < keep && s[j + 1] == s[j]) {
			outraw(p, s[j] == '`' ? "\\(lq" : "\\(rq", 4);
			col += 4;
			i = j + 2;
		} else {
			outbyte(p, s[j]);
			col++;
			i = j + 1;
		}
	}
	if (guardafter)
		outraw(p, "\\&", 2);
	for (; keep < n; keep++) {
		outbyte(p, ' ');
		outbyte(p, s[keep]);
		col += 2;
	}
	p->column += col;
	p->parabreak = 0;
}

// A reference to another manual in the running text of a page's SEE ALSO:
// NAME(N), for a manual the section names, and closing punctuation after
// it.  The length of NAME, and of the reference before the punctuation; 0
// for another word.
static size_t manualref(const texiprogram &pg, const char *s, size_t n, size_t &len)
{
	const void *open = std::memchr(s, '(', n);
	if (open == nullptr || open == s)
		return 0;
	size_t name = static_cast<size_t>(static_cast<const char *>(open) - s);
	auto m = pg.manuals.find(std::string_view(s, name));
	if (m == pg.manuals.end())
		return 0;
	const std::string &sec = m->second;
	len = name + sec.size() + 2;
	if (len > n || std::memcmp(s + name + 1, sec.data(), sec.size()) != 0 || s[len - 1] != ')')
		return 0;
	for (size_t i = len; i < n; i++)
		if (!closingbyte(s[i]))
			return 0;
	return name;
}

// A word of a program's page: the SEE ALSO references as "Xr" lines, the
// owed space as a line break where the text line asks for one, and on a
// macro line closing punctuation apart from the word it ends.
static void pageword(texistate *p, size_t &pos, char delim)
{
	texiinput &in = TOP(p);
	size_t avail = in.text.size() - pos;
	const char *s = in.text.at(pos);
	const bool *stop = delim ? argstop.stop : wordstop.stop;
	size_t n = 0;
	while (n < avail && !stop[static_cast<unsigned char>(s[n])])
		n++;
	// Where the word ends, a macro line's argument would end too.
	const bool ends = n == avail || whitebyte(s[n]) || s[n] == '}' || s[n] == ',';
	const bool live = !p->ignoredepth;

	size_t reflen = 0, name = 0;
	if (live && n > 0 && ends && p->policy.page != nullptr && p->policy.page->seealso && p->openmacros == 0 &&
	    !p->literaldepth && !p->codedepth && (name = manualref(*p->policy.page, s, n, reflen)) != 0) {
		p->pendingspace = 0;
		outmacroopen(p, "Xr");
		if (ismdocmacro(s, name))
			outstr(p, "\\&");
		outtext(p, s, name);
		outchar(p, ' ');
		outtext(p, s + name + 1, reflen - name - 2);
		for (size_t i = reflen; i < n; i++) {
			outchar(p, ' ');
			outchar(p, s[i]);
		}
		outmacroclose(p);
		pastword(in, pos, n);
		return;
	}

	pagespace(p, s, n);
	if (n == 0)
		return;
	if (live)
		wordout(p, s, n, ends);
	pastword(in, pos, n);
}

// The word at pos as it is written in every case: its escapes, quotes,
// small capitals and guards, byte by byte where need be.
[[gnu::noinline]] static void writeword(texistate *p, size_t &pos, char delim)
{
	texiinput &in = TOP(p);
	size_t avail = in.text.size() - pos;
	const char *s = in.text.at(pos);
	const size_t n = wordlength(s, avail, delim);
	if (n == 0)
		return;
	if (!p->ignoredepth)
		wordout(p, s, n, n == avail || argend.end[static_cast<unsigned char>(s[n])]);
	pastword(in, pos, n);
}

// Most words are shorter than sixteen bytes, hold nothing to escape and
// are written where output is live and the sink has room: such a word is
// measured in one block and written in one piece, with a guard before it
// at most.  Returns false, having done nothing, for every other word.
static inline bool wordinonepiece(texistate *p, size_t &pos, char delim)
{
#ifdef __SSE2__
	texiinput &in = TOP(p);
	const size_t avail = in.text.size() - pos;
	if (avail < 16 || p->ignoredepth || p->scdepth)
		return false;
	const char *s = in.text.at(pos);
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
	auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
	__m128i m = _mm_or_si128(_mm_or_si128(eq(' '), eq('\t')), _mm_or_si128(eq('\n'), eq('@')));
	m = _mm_or_si128(m, _mm_or_si128(eq('{'), eq('}')));
	if (delim)
		m = _mm_or_si128(m, eq(delim));
	const __m128i q = _mm_or_si128(_mm_or_si128(eq('\\'), eq('"')), _mm_or_si128(eq('`'), eq('\'')));
	const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(m));
	const size_t n = static_cast<size_t>(__builtin_ctz(stops | 1u << 16));
	if (n == 0 || n == 16 || (static_cast<unsigned>(_mm_movemask_epi8(q)) & ((1u << n) - 1)) != 0 || !outhasroom(p, n + 6))
		return false;
	// Three hyphens are a dash, and closing punctuation at the end of a
	// word on a macro line stands apart or is guarded.
	const unsigned dashes = static_cast<unsigned>(_mm_movemask_epi8(eq('-')));
	if ((dashes & dashes >> 1 & dashes >> 2 & ((1u << n) - 1)) != 0)
		return false;
	const bool macroline = quoteline(p);
	if (macroline && trailingbyte(s[n - 1]))
		return false;
	const int guards = ((macroline && p->out.last == ' ' && (n == 2 || n == 3) &&
				argend.end[static_cast<unsigned char>(s[n])] && ismdocmacro(s, n)) ||
			       (macroline && p->codedepth && onlydelimiters(s, n))) +
			   (p->column == 0 && s[0] == '.');
	outsink &o = p->out;
	char *d = o.data() + o.len;
	for (int g = 0; g < guards; g++) {
		d[0] = '\\';
		d[1] = '&';
		d += 2;
	}
	shortcopy(d, s, n);
	o.len = static_cast<size_t>(d + n - o.data());
	o.last = s[n - 1];
	p->column += n;
	p->parabreak = 0;
	// A word holds no newline.
	pastword(in, pos, n);
	return true;
#else
	(void)p;
	(void)pos;
	(void)delim;
	return false;
#endif
}


// Writes the simple group of n bytes at pos on the open macro line, as the
// argument loop would write its words one by one (with a guard before a
// word that names a macro, or before code made of delimiters alone), and
// moves pos past its "}".  Returns false, having done nothing, where
// output is not live on a macro line or the sink lacks room.
bool simplewrite(texistate *p, size_t &pos, size_t n)
{
	if (n == 0 || p->ignoredepth || p->scdepth || p->literaldepth || p->policy.textlines || !quoteline(p) ||
	    p->pendingspace || p->lineowe != OWE_NOTHING)
		return false;
	return simplecopy(p, pos, n);
}


// Writes the word at pos: the owed space (or a line break once the line is
// long), then the word's bytes up to white space, a command, a brace or the
// delimiter.
// A word on a macro line that owes it a join: what is owed, then the word.
[[gnu::noinline]] static void joinedword(texistate *p, size_t &pos, char delim)
{
	texiinput &in = TOP(p);
	const size_t avail = in.text.size() - pos;
	if (avail == 0)
		return;
	const char *s = in.text.at(pos);
	const size_t n = wordlength(s, avail, delim);
	if (n == 0)
		return;
	if (!p->ignoredepth) {
		const joinguard guard = owedjoin(p, onlydelimiters(s, n));
		wordout(p, s, n, n == avail || argend.end[static_cast<unsigned char>(s[n])], guard);
	}
	pastword(in, pos, n);
}

void emitword(texistate *p, size_t &pos, char delim)
{
	assert(delim == 0 || delim == ',');
	if (p->lineowe != OWE_NOTHING) {
		joinedword(p, pos, delim);
		return;
	}
	if (p->policy.textlines) {
		pageword(p, pos, delim);
		return;
	}
	wordspace(p);
	if (!wordinonepiece(p, pos, delim))
		writeword(p, pos, delim);
}
