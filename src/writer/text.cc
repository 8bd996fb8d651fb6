// The writer's text: bytes of running text, a name or a fixed string
// written onto the output line with the escapes the formatter needs (a
// guard before a "." or "'" that begins a line, a backslash as its printed
// escape, a double quote on a macro line, a tab in a table cell), the
// column counted as they go.

#include "writer/writer.h"

void outchar(texistate *p, char c)
{
	if (p->ignoredepth)
		return;
	if (c == '\t' && celltext(p)) {
		celltab(p);
		p->parabreak = 0;
		return;
	}
	if (needsguard(p, c))
		outraw(p, "\\&", 2);
	if (c == '"' && quoteline(p))
		outraw(p, "\\(dq", 4);
	else {
		if (c == '\n' && p->row != nullptr)
			cellbreak(p);
		outbyte(p, c);
	}
	if (c == '\\')
		outbyte(p, 'e');
	p->parabreak = 0;
	if (c == '\n') {
		p->column = 0;
		p->pendingspace = 0;
	} else
		p->column++;
}

// Bytes that outchar does not write as they stand, or that change the line:
// on a text line, on a macro line, and in literal text of a table cell.
struct textclass {
	bool special[256];
	constexpr explicit textclass(bool macroline, bool cell = false) : special{}
	{
		special[static_cast<unsigned char>('\\')] = true;
		special[static_cast<unsigned char>('\n')] = true;
		special[static_cast<unsigned char>('"')] = macroline;
		special[static_cast<unsigned char>('\t')] = cell;
	}
};
static constexpr textclass textbytes(false), macrotextbytes(true), celltextbytes(false, true);

void outtext(texistate *p, const char *s, size_t n)
{
	if (p->ignoredepth || n == 0)
		return;
	const bool *special = celltext(p) ? celltextbytes.special : quoteline(p) ? macrotextbytes.special : textbytes.special;
	size_t i = 0;
	while (i < n) {
		if (needsguard(p, s[i]))
			outraw(p, "\\&", 2);
		size_t j = i;
		while (j < n && !special[static_cast<unsigned char>(s[j])])
			j++;
		outraw(p, s + i, j - i);
		p->column += j - i;
		if (j == n)
			break;
		if (s[j] == '\\') {
			outraw(p, "\\e", 2);
			p->column++;
		} else if (s[j] == '"') {
			outraw(p, "\\(dq", 4);
			p->column++;
		} else if (s[j] == '\t')
			celltab(p);
		else {
			if (p->row != nullptr)
				cellbreak(p);
			outbyte(p, '\n');
			p->column = 0;
			p->pendingspace = 0;
		}
		i = j + 1;
	}
	p->parabreak = 0;
}

// What does not fit the fast paths below: a long string, or a sink that
// must first be written out or grown.
[[gnu::noinline]] static void outstrslow(texistate *p, const char *s)
{
	if (needsguard(p, s[0]))
		outraw(p, "\\&", 2);
	p->column += outcstr(p, s);
	p->parabreak = 0;
}

void outstr(texistate *p, const char *s)
{
	if (p->ignoredepth)
		return;
	const size_t n = shortlen(s);
	char *d = outroom(p, n, 2);
	if (d == nullptr)
		return outstrslow(p, s);
	if (needsguard(p, s[0])) {
		*d++ = '\\';
		*d++ = '&';
	}
	shortcopy(d, s, n);
	d += n;
	outcommit(p, d);
	p->column += n;
	p->parabreak = 0;
}

void outstr(texistate *p, std::string_view s)
{
	if (p->ignoredepth || s.empty())
		return;
	if (needsguard(p, s[0]))
		outraw(p, "\\&", 2);
	outraw(p, s.data(), s.size());
	p->column += s.size();
	p->parabreak = 0;
}

void outrange(texistate *p, size_t start, size_t end)
{
	assert(start <= end && end <= BUFSZ(p));
	outtext(p, BUFAT(p, start), end - start);
}
