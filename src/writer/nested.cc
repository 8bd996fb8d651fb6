// Inline macros on a macro line, and the joins between them and the text
// around: a command's macro ends where its group ends.
//
// mdoc ends a macro's scope only at the next macro or at the end of the
// line, so what the source writes after a group needs a word of its own:
// glued to the group, "Ns" ends the scope and the text follows; after white
// space, the macro around is named again (or "No" written) before the next
// word.  A macro after a word of running text ends that text line with
// "\c".  A quotation ends only with its line, so on a line it shares (and
// where text is glued after it) it is written as its open and close pair.
// On a heading's line and the description no inline command writes a
// macro at all: a formatter sets them in one face, which a nested macro
// would switch off.

#include "writer/writer.h"

namespace {

// The quotation macros and what stands for them: the pair of macros
// around text (with the font of the text inside, when the quotation has
// one), and the quote characters on a line that holds no macro.
struct quotation {
	const char *macro;
	const char *open, *close; // of the pair, the font's name included in open
	const char *bare;         // open without the font, when the font waits for text
	const char *font;
	const char *left, *right; // quote characters
};

constexpr quotation quotations[] = {
	{"Ql", "So Li", "Sc", "So", "Li", "\\(oq", "\\(cq"},
	{"Sq", "So", "Sc", "So", nullptr, "\\(oq", "\\(cq"},
	{"Dq", "Do", "Dc", "Do", nullptr, "\\(lq", "\\(rq"},
	{"Pq", "Po", "Pc", "Po", nullptr, "(", ")"},
	{"Qq", "Qo", "Qc", "Qo", nullptr, "\\(dq", "\\(dq"},
};

const quotation *quotationof(const char *name)
{
	if (name[1] != 'q' && name[1] != 'l')
		return nullptr;
	for (const quotation &q : quotations)
		if (name[0] == q.macro[0] && name[1] == q.macro[1] && name[2] == '\0')
			return &q;
	return nullptr;
}

// The punctuation that goes onto the line after its outermost macro's
// group, each character an argument of its own: a run of it before a
// space, a newline or the end.  Not "]" or "'".
constexpr struct punctclass {
	bool is[256];
	constexpr punctclass() : is{}
	{
		for (unsigned char c : {'!', '"', ')', ',', '.', ':', ';', '?'})
			is[c] = true;
	}
} closingpunct;

// The end of the run of closing punctuation at pos that goes onto the line
// (in an argument list, a comma is the list's), or pos.
size_t movedpunct(texistate *p, size_t pos, bool inargs)
{
	const texiinput &in = TOP(p);
	const size_t size = in.text.size();
	if (pos >= size)
		return pos;
	const char *s = in.text.at(pos);
	size_t n = 0;
	while (pos + n < size && closingpunct.is[static_cast<unsigned char>(s[n])] && !(s[n] == ',' && inargs))
		n++;
	if (n == 0 || (pos + n < size && s[n] != ' ' && s[n] != '\n'))
		return pos;
	return pos + n;
}

// A nested group's closing punctuation before white space: words of their
// own after it, not glued to it.
bool apartpunct(texistate *p, size_t pos, bool inargs)
{
	const size_t size = BUFSZ(p);
	size_t end = pos;
	while (end < size && closingbyte(BUF(p, end)) && !(inargs && BUF(p, end) == ','))
		end++;
	return end > pos && (end == size || whitebyte(BUF(p, end)));
}

// What the source glues to a group ending at pos, if anything can be
// joined: words, symbols, further macros, a value.
bool gluable(texistate *p, size_t pos, bool inargs)
{
	if (pos >= BUFSZ(p))
		return false;
	const char c = BUF(p, pos);
	if (whitebyte(c) || c == '{' || c == '}' || (c == ',' && inargs))
		return false;
	if (c != '@')
		return true;
	const cmdwriting w = commandwrites(p, pos);
	return w == WRITES_MACRO || w == WRITES_TEXT || w == WRITES_EXPANSION;
}

// One character of closing punctuation as an argument of its own.
void punctout(texistate *p, char c)
{
	outbyte(p, ' ');
	p->parabreak = 0;
	p->column++;
	outchar(p, c);
}

// Whether a run of closing punctuation, mostly a byte or two, holds a
// double quote.
bool holdsquote(const char *s, size_t n)
{
	for (size_t i = 0; i < n; i++)
		if (s[i] == '"')
			return true;
	return false;
}

// Moves the punctuation from pos to end onto the line.
void trailpunct(texistate *p, size_t &pos, size_t end)
{
	// Mostly a period or a comma, which go out as they stand.
	const size_t n = end - pos;
	if (n == 0)
		return;
	if (n <= 2 && outhasroom(p, 4)) {
		const char *s = BUFAT(p, pos);
		if (s[0] != '"' && (n == 1 || s[1] != '"')) {
			char *d = p->out.data() + p->out.len;
			d[0] = ' ';
			d[1] = s[0];
			if (n == 2) {
				d[2] = ' ';
				d[3] = s[1];
			}
			p->out.len += 2 * n;
			p->out.last = s[n - 1];
			p->parabreak = 0;
			p->column += 2 * n;
			// Closing punctuation holds no newline.
			pastword(TOP(p), pos, n);
			return;
		}
	}
	while (pos < end) {
		punctout(p, BUF(p, pos));
		stepone(p, pos);
	}
}

void ns(texistate *p)
{
	outraw(p, " Ns", 3);
	p->column += 3;
	p->lineowe = OWE_JOINED;
}

// A macro opened with no white space before it in the source: after a word
// of a text line, the line ends in "\c"; on a macro line, "Ns" joins it to
// the word or group before it.
inline void inlinejoin(texistate *p)
{
	if (p->pendingspace || p->ignoredepth)
		return;
	if (!p->linemacro) {
		if (p->column != 0 && p->out.last != ' ')
			outraw(p, "\\c", 2);
		return;
	}
	if (p->lineowe != OWE_JOINED && p->lineowe != OWE_NAMED && p->out.last != ' ')
		ns(p);
}

// The outermost macro of a line has ended: what the source glues to its
// group goes on its line after "Ns" for as long as no white space stands
// in the source (a macro glued there is joined in the same way, and its
// own close leaves the line to this loop), then the closing punctuation.
void continueline(texistate *p, size_t &pos, bool inargs)
{
	ns(p);
	bool aftermacro = false;
	for (;;) {
		if (pos >= BUFSZ(p) || movedpunct(p, pos, inargs) != pos || !gluable(p, pos, inargs))
			break;
		if (BUF(p, pos) == '@' && commandwrites(p, pos) == WRITES_MACRO) {
			p->joinnext = true;
			texidispatch(p, pos);
			p->joinnext = false;
			aftermacro = true;
			continue;
		}
		if (aftermacro && p->lineowe == OWE_NOTHING)
			ns(p);
		aftermacro = false;
		if (BUF(p, pos) == '@')
			texidispatch(p, pos);
		else
			emitword(p, pos, inargs ? ',' : 0);
	}
	trailpunct(p, pos, movedpunct(p, pos, inargs));
}

// A nested macro has ended: glued text after its group ends its scope with
// "Ns" (and is set in the face of the font around it); otherwise the next
// word names the macro around again, or "No" ends the nested one.  After a
// pair, which ends itself, only a font around it is named again.
void nestedend(texistate *p, size_t pos, bool inargs, const macroframe &closed)
{
	const macroframe &around = p->frames.back();
	const char *font = around.kind == FRAME_FONT ? around.name : nullptr;
	if (p->out.last != ' ' && gluable(p, pos, inargs) && !apartpunct(p, pos, inargs)) {
		ns(p);
		if (font != nullptr) {
			p->lineowe = OWE_NAMED;
			p->owedname = font;
		}
		return;
	}
	if (closed.close != nullptr && font == nullptr) {
		p->lineowe = OWE_NOTHING;
		return;
	}
	p->lineowe = OWE_RENAME;
	p->owedname = font != nullptr ? font : "No";
}

} // namespace

bool outplainline(const texistate *p)
{
	return plainline(p);
}

bool gluedat(texistate *p, size_t pos, bool inargs)
{
	const size_t end = movedpunct(p, pos, inargs);
	if (end == pos)
		return gluable(p, pos, inargs);
	// A double quote among the moved punctuation is no delimiter: it
	// would stand inside the quotes.
	return holdsquote(BUFAT(p, pos), end - pos);
}

void inlineopen(texistate *p, const char *name, unsigned flags)
{
	if (p->ignoredepth)
		return;
	const quotation *q = quotationof(name);
	// A table row is no macro line either.
	if (plainline(p) || p->listkind == LIST_TABLE) {
		macroframe f;
		f.kind = FRAME_SILENT;
		if (q != nullptr) {
			outowedspace(p, q->left);
			outstr(p, q->left);
			f.quote = q->right;
		}
		framepush(p, f);
		return;
	}
	if (flags & INLINE_JOIN)
		inlinejoin(p);
	// A quotation that begins with another macro is a pair too, whose
	// font would stand empty: "Ql" would have groff drop its font.
	if (q != nullptr && (p->linemacro || (flags & (INLINE_GLUED | INLINE_DEFER)))) {
		macroframe f;
		f.name = q->font;
		f.close = q->close;
		f.kind = q->font != nullptr ? FRAME_FONT : FRAME_OTHER;
		framepush(p, f);
		writemacro(p, (flags & INLINE_DEFER) ? q->bare : q->open);
		return;
	}
	outmacroopen(p, name, (flags & INLINE_DEFER) && q == nullptr);
}

bool inlinesimple(texistate *p, const char *name, unsigned flags, size_t &pos, size_t n, bool inargs)
{
	const texiinput &in = TOP(p);
	const size_t after = pos + n + 2, size = in.text.size();
	size_t end = after;
	// Output live in running text, neither literal nor in capitals.
	bool fast = n != 0 && (p->ignoredepth | p->literaldepth | p->scdepth | p->openmacros) == 0 && !p->linemacro &&
	            p->listkind != LIST_TABLE && !p->policy.textlines;
	if (fast && after < size && !whitebyte(*in.text.at(after))) {
		end = movedpunct(p, after, inargs);
		// Mostly one mark; a double quote after a quotation makes it a
		// pair.
		fast = end != after && ((end - after == 1 && *in.text.at(after) != '"') || quotationof(name) == nullptr ||
		                        !holdsquote(in.text.at(after), end - after));
	}
	if (!fast) {
		// What is glued after a quotation stands outside its pair.
		const quotation *q = quotationof(name);
		if (q != nullptr && !p->linemacro && after <= size && gluedat(p, after, inargs))
			flags |= INLINE_GLUED;
		inlineopen(p, name, flags);
		return false;
	}
	if (flags & INLINE_JOIN)
		inlinejoin(p);
	writemacro(p, name);
	p->openmacros = 1;
	if (!simplecopy(p, pos, n)) {
		p->openmacros = 0;
		macroframe f;
		f.name = name;
		f.kind = framekindof(name);
		framepush(p, f);
		return false;
	}
	if (end != pos)
		trailpunct(p, pos, end);
	p->openmacros = 0;
	endmacroline(p);
	return true;
}

void inlineargs(texistate *p, std::string_view args, bool join)
{
	if (p->ignoredepth)
		return;
	if (join)
		inlinejoin(p);
	outmacroargs(p, args);
}

void inlineclose(texistate *p, size_t &pos, bool inargs)
{
	if (p->ignoredepth || p->frames.empty())
		return;
	const macroframe f = p->frames.back();
	p->frames.pop_back();
	if (f.kind == FRAME_SILENT) {
		p->openmacros--;
		if (f.quote != nullptr)
			outstr(p, f.quote);
		return;
	}
	if (f.close != nullptr) {
		outbyte(p, ' ');
		p->column += outcstr(p, f.close) + 1;
		p->lineowe = OWE_NOTHING;
	}
	// Most groups are followed by white space: nothing to join or move.
	const texiinput &in = TOP(p);
	const bool white = pos >= in.text.size() || whitebyte(*in.text.at(pos));
	if (!p->frames.empty() || f.continued || !p->linemacro || white) {
		p->openmacros--;
		if (!p->frames.empty()) {
			if (white && (f.close == nullptr || p->frames.back().kind == FRAME_FONT)) {
				const macroframe &around = p->frames.back();
				p->lineowe = OWE_RENAME;
				p->owedname = around.kind == FRAME_FONT ? around.name : "No";
			} else if (!white)
				nestedend(p, pos, inargs, f);
		} else if (!f.continued)
			endmacroline(p);
		return;
	}
	// The line stays a macro line (its count kept) while what follows the
	// group goes onto it.
	// A macro that holds nothing is no word to join text to.
	if (const size_t end = movedpunct(p, pos, inargs); end != pos)
		trailpunct(p, pos, end);
	else if (pos == p->wrapclose) {
		// The punctuation after the group around is this line's; that
		// group's parser passes over it after its "}".
		size_t at = pos + 1;
		const size_t moved = movedpunct(p, at, inargs);
		p->wrapclose = SIZE_MAX;
		p->wrapmoved = moved - at;
		for (; at < moved; at++)
			punctout(p, BUF(p, at));
	} else if (p->out.last != ' ' && gluable(p, pos, inargs))
		continueline(p, pos, inargs);
	if (--p->openmacros == 0)
		endmacroline(p);
}

joinguard owedjoin(texistate *p, bool delim)
{
	const lineowing owe = p->lineowe;
	if (owe == OWE_RENAME && delim) {
		// Punctuation after a nested macro stands bare: the name goes
		// before the next word.
		outbyte(p, ' ');
		p->column++;
		p->pendingspace = 0;
		return JOIN_BARE;
	}
	outbyte(p, ' ');
	p->column++;
	if (owe != OWE_JOINED) {
		p->column += outcstr(p, p->owedname) + 1;
		outbyte(p, ' ');
	}
	p->lineowe = OWE_NOTHING;
	p->pendingspace = 0;
	return delim && owe != OWE_RENAME ? JOIN_GUARD : JOIN_PLAIN;
}
