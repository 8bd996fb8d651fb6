// The writer's macro lines: a line macro opened (an inline macro, a heading,
// a tag) and closed, a block macro on a line of its own, paragraph breaks,
// and the closing punctuation that goes onto a macro line after its text.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "writer/writer.h"

// A paragraph break just written, taken back before a macro that sets off
// what follows anyway (a list, an item, a display, a heading): formatters
// skip the break there, and their checks report it.  Only a held place
// keeps the bytes to take back, and a program page's sections are held.
static void takebackpara(texistate *p, std::string_view macro)
{
	static constexpr std::string_view setoff[] = {"It", "Bl", "Bd", "El", "Ss", "Sh"};
	std::string_view m = macro.substr(0, macro.find(' '));
	if (std::find(std::begin(setoff), std::end(setoff), m) == std::end(setoff))
		return;
	outsink &o = p->out;
	if (!o.held || p->column != 0 || o.len < 4 || std::memcmp(o.data() + o.len - 4, ".Pp\n", 4) != 0 ||
	    (o.len > 4 && o.data()[o.len - 5] != '\n'))
		return;
	o.len -= 4;
	o.last = o.len > 0 ? o.data()[o.len - 1] : '\n';
}

[[gnu::noinline]] static void macroopenslow(texistate *p, const char *name)
{
	if (p->column != 0 && p->openmacros == 0) {
		outbyte(p, '\n');
		p->column = 0;
	}
	outbyte(p, p->openmacros == 0 ? '.' : ' ');
	size_t n = outcstr(p, name);
	outbyte(p, ' ');
	p->column += n + 1;
	p->openmacros++;
	p->pendingspace = 0;
}

// A line macro whose arguments are ready in mdoc form (a form of a command
// line): opened as outmacroopen opens one, with nothing after them.
void outmacroargs(texistate *p, std::string_view args)
{
	if (p->ignoredepth)
		return;
	if (p->policy.textlines && p->openmacros == 0)
		takebackpara(p, args);
	if (p->column != 0 && p->openmacros == 0) {
		outbyte(p, '\n');
		p->column = 0;
	}
	outbyte(p, p->openmacros == 0 ? '.' : ' ');
	outraw(p, args.data(), args.size());
	p->column += args.size() + 1;
	p->openmacros++;
	p->pendingspace = 0;
}

void outmacroopen(texistate *p, const char *name)
{
	if (p->ignoredepth)
		return;
	if (p->policy.textlines && p->openmacros == 0)
		takebackpara(p, name);
	const size_t n = shortlen(name);
	char *d = outroom(p, n, 3);
	if (d == nullptr)
		return macroopenslow(p, name);
	const bool first = p->openmacros == 0;
	size_t column = p->column;
	if (first && column != 0) {
		*d++ = '\n';
		column = 0;
	}
	*d++ = first ? '.' : ' ';
	shortcopy(d, name, n);
	d += n;
	*d++ = ' ';
	outcommit(p, d);
	p->column = column + n + 1;
	p->openmacros++;
	p->pendingspace = 0;
}

// Only the lines of inline macros are opened again: a block's line is never
// continued.
bool outreopen(texistate *p)
{
	static constexpr std::string_view inline_[] = {"Ar", "Cm", "Em", "Ev", "Fl", "Ic", "Li", "Lk", "Mt", "Nm",
	    "No", "Pa", "Ql", "Sy", "Xr"};
	outsink &o = p->out;
	if (p->ignoredepth || p->openmacros != 0 || p->column != 0 || !o.held || o.len < 4 ||
	    o.data()[o.len - 1] != '\n')
		return false;
	std::string_view held(o.data(), o.len - 1);
	size_t start = held.rfind('\n') + 1; // npos + 1: the first line
	std::string_view line = held.substr(start);
	if (line.size() < 3 || line[0] != '.' ||
	    std::find(std::begin(inline_), std::end(inline_), line.substr(1, 2)) == std::end(inline_) ||
	    (line.size() > 3 && line[3] != ' '))
		return false;
	o.len--;
	o.last = o.data()[o.len - 1];
	p->column = line.size();
	p->openmacros = 1;
	return true;
}

// A line macro opened while output was off, on a line whose @top switched
// it on, has no line to close.
void outmacroclose(texistate *p)
{
	if (p->ignoredepth || p->openmacros == 0)
		return;
	if (--p->openmacros == 0) {
		outsink &o = p->out;
		if (o.len < o.cap) {
			o.data()[o.len++] = '\n';
			o.last = '\n';
		} else
			outbyte(p, '\n');
		p->pendingspace = 0;
		p->column = 0;
	}
}

[[gnu::noinline]] static void blockmacroslow(texistate *p, const char *text)
{
	if (p->column != 0)
		outbyte(p, '\n');
	outbyte(p, '.');
	outcstr(p, text);
	outbyte(p, '\n');
	p->pendingspace = 0;
	p->column = 0;
}

void outblockmacro(texistate *p, const char *text)
{
	if (p->ignoredepth)
		return;
	if (p->openmacros)
		texierror(p, "\"%s\" in open line scope!?", text);
	if (p->literaldepth)
		texierror(p, "\"%s\" in a literal scope!?", text);
	if (p->policy.textlines)
		takebackpara(p, text);
	const size_t n = shortlen(text);
	char *d = outroom(p, n, 3);
	if (d == nullptr)
		return blockmacroslow(p, text);
	if (p->column != 0)
		*d++ = '\n';
	*d++ = '.';
	shortcopy(d, text, n);
	d += n;
	*d++ = '\n';
	outcommit(p, d);
	p->pendingspace = 0;
	p->column = 0;
}

void outparagraph(texistate *p)
{
	if (p->parabreak || p->listkind == LIST_TABLE)
		return;
	outblockmacro(p, "Pp");
	p->parabreak = 1;
}

// The punctuation that closes a phrase; not ";", "]" or "'".
static constexpr struct punctclass {
	bool is[256];
	constexpr punctclass() : is{}
	{
		for (unsigned char c : {'!', '"', ')', ',', '.', ':', '?'})
			is[c] = true;
	}
} closingpunct;

// Closing punctuation right after an inline macro's content goes onto the
// macro line, each character an argument of its own, rather than beginning
// the next text line.  A program's page moves ";" too.
[[gnu::noinline]] static void trailpunct(texistate *p, size_t &pos)
{
	size_t size = BUFSZ(p);
	size_t end = pos;
	while (end < size && (closingpunct.is[static_cast<unsigned char>(BUF(p, end))] ||
	                         (p->policy.textlines && BUF(p, end) == ';')))
		end++;
	if (end == pos)
		return;
	if (end < size && BUF(p, end) != ' ' && BUF(p, end) != '\n')
		return;
	while (pos < end) {
		if (!p->ignoredepth) {
			outbyte(p, ' ');
			p->parabreak = 0;
			p->column++;
		}
		outchar(p, BUF(p, pos));
		stepone(p, pos);
	}
}

// While output is off no line macro opened is counted, so the one open is
// some other command's, live around the text that is thrown away (the
// arguments a reference drops, the branch an inline conditional leaves
// out): its punctuation, a comma between arguments included, is not this
// group's to take.
void outtrailpunct(texistate *p, size_t &pos)
{
	if (p->openmacros != 1 || p->ignoredepth)
		return;
	// Most phrases are followed by none.
	const texiinput &in = TOP(p);
	if (pos >= in.text.size())
		return;
	const unsigned char c = static_cast<unsigned char>(*in.text.at(pos));
	if (closingpunct.is[c] || (p->policy.textlines && c == ';'))
		trailpunct(p, pos);
}
