// The writer's macro lines: a line macro opened (an inline macro, a heading,
// a tag) and closed, with the frames that say what each macro on the line
// is, a block macro on a line of its own, and paragraph breaks.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "writer/writer.h"

// Whether a macro sets off what follows anyway (a list, an item, a
// display, a heading) or ends a list or display.
static bool setsoff(const char *macro)
{
	if (macro[0] == '\0' || macro[1] == '\0' || (macro[2] != '\0' && macro[2] != ' '))
		return false;
	switch (static_cast<unsigned char>(macro[0]) << 8 | static_cast<unsigned char>(macro[1])) {
	case 'I' << 8 | 't':
	case 'B' << 8 | 'l':
	case 'B' << 8 | 'd':
	case 'E' << 8 | 'l':
	case 'E' << 8 | 'd':
	case 'S' << 8 | 's':
	case 'S' << 8 | 'h':
		return true;
	default:
		return false;
	}
}

// A paragraph break is written where it is owed and taken back where the
// next line is a macro that sets off what follows anyway: formatters skip
// the break there, and their checks report it.  The page's sink keeps a
// break at its end when it passes its bytes on, so that it can be.
// A line break owed the same way is taken back by every block macro, a
// paragraph break included.
[[gnu::always_inline]] inline void takebackpara(texistate *p, const char *macro, bool block)
{
	// Most lines follow text: one byte tells.
	outsink &o = p->out;
	if (o.len < PARALEN || o.data()[o.len - PARALEN] != '.' || p->column != 0)
		return;
	if (trailingpara(o) ? !setsoff(macro) : !trailingbreak(o) || !(block || setsoff(macro)))
		return;
	o.len -= PARALEN;
	o.last = o.len > 0 ? o.data()[o.len - 1] : '\n';
}

[[gnu::noinline]] void macroopenslow(texistate *p, const char *name)
{
	if (p->column != 0 && !p->linemacro) {
		outbyte(p, '\n');
		p->column = 0;
	}
	if (!p->linemacro)
		outbyte(p, '.');
	else if (p->out.last != ' ' || p->pendingspace)
		outbyte(p, ' ');
	else
		p->column--;
	size_t n = outcstr(p, name);
	outbyte(p, ' ');
	p->column += n + 1;
}

// A line macro whose arguments are ready in mdoc form (a form of a command
// line): opened as outmacroopen opens one, with nothing after them.
void outmacroargs(texistate *p, std::string_view args)
{
	if (p->ignoredepth)
		return;
	if (p->openmacros == 0)
		takebackpara(p, std::string(args.substr(0, 3)).c_str(), false);
	if (p->column != 0 && !p->linemacro) {
		outbyte(p, '\n');
		p->column = 0;
	}
	outbyte(p, p->linemacro ? ' ' : '.');
	outraw(p, args.data(), args.size());
	p->column += args.size() + 1;
	// A font's name, to be written again, from the writer's own strings.
	static constexpr const char *fonts[] = {"Fl", "Ar", "Cm", "Li", "Em", "Sy", "Va", "Pa", "Ev", "Ic"};
	macroframe f;
	f.kind = framekindof(std::string(args.substr(0, 2)).c_str());
	if (f.kind == FRAME_FONT)
		for (const char *m : fonts)
			if (args.substr(0, 2) == m)
				f.name = m;
	if (f.name == nullptr)
		f.kind = FRAME_OTHER;
	framepush(p, f);
	p->linemacro = true;
	p->pendingspace = 0;
	p->lineowe = OWE_NOTHING;
}

void outmacroopen(texistate *p, const char *name, bool defer)
{
	if (p->ignoredepth)
		return;
	if (p->openmacros == 0)
		takebackpara(p, name, false);
	macroframe f;
	f.name = name;
	f.kind = framekindof(name);
	framepush(p, f);
	if (!defer)
		writemacro(p, name);
}


// A line macro opened while output was off, on a line whose @top switched
// it on, has no line to close.  A quotation written as a pair closes it.
void outmacroclose(texistate *p)
{
	if (p->ignoredepth || p->openmacros == 0)
		return;
	if (!p->frames.empty()) {
		if (const char *close = p->frames.back().close) {
			outbyte(p, ' ');
			p->column += outcstr(p, close) + 1;
			p->lineowe = OWE_NOTHING;
		}
		p->frames.pop_back();
	}
	if (--p->openmacros == 0)
		endmacroline(p);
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
	takebackpara(p, text, true);
	const size_t n = shortlen(text);
	char *d = outroom(p, n, 3);
	if (d == nullptr)
		blockmacroslow(p, text);
	else {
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
	if (text[0] != 'P' && setsoff(text) && text[0] != 'E')
		outsetoff(p);
}

void outparabreak(texistate *p)
{
	// Nothing written since a line that sets off what follows: no break.
	outsink &o = p->out;
	if (p->ignoredepth || (p->column == 0 && o.setoff == o.len))
		return;
	// Most breaks follow a line of text and take nothing back.
	if (p->openmacros == 0 && p->literaldepth == 0 && outhasroom(p, PARALEN + 1) &&
	    (o.len < PARALEN || o.data()[o.len - PARALEN] != '.')) {
		char *d = o.data() + o.len;
		if (p->column != 0)
			*d++ = '\n';
		std::memcpy(d, ".Pp\n", PARALEN);
		outcommit(p, d + PARALEN);
		p->pendingspace = 0;
		p->column = 0;
		return;
	}
	outblockmacro(p, "Pp");
}

void outparagraph(texistate *p)
{
	if (p->parabreak || p->listkind == LIST_TABLE)
		return;
	outparabreak(p);
	p->parabreak = 1;
}
