// Lists and multi-column tables.
//
// Each list or table parses its whole body inside one handler call, so lists
// nest through the call stack: the enclosing list kind is kept in a local
// and put back when the body ends.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "../teximan.h"

namespace {

// A list block: its opening line, the body up to its @end line, "El".  What
// follows the command on its line (a bullet or a formatting command for the
// tags) has no place in the page; the start of a numbered list comes in
// `labels`, and the items of every other list are labelled by the formatter.
void listblock(texistate *p, int kind, const char *open, const char *endtok, size_t &pos, enumlabels labels = {})
{
	closequotations(p);
	int outer = p->listkind;
	enumlabels outerlabels = p->enumlabel;
	p->listkind = kind;
	p->enumlabel = labels;
	outblockmacro(p, open);
	p->parabreak = 1;
	skiptoeol(p, pos, 1);
	parseto(p, pos, endtok);
	outblockmacro(p, "El");
	p->listkind = outer;
	p->enumlabel = outerlabels;
}

// The start of a numbered list, from the first word on the rest of its
// line: a number other than 1 (below a billion, so that every label is
// short) or a single letter.  Anything else, or nothing, leaves the
// numbering to the formatter, which counts from 1.
enumlabels enumstart(texistate *p, size_t pos)
{
	enumlabels l;
	const size_t size = BUFSZ(p);
	if (pos >= size)
		return l;
	const char *s = BUFAT(p, pos);
	size_t i = 0, avail = size - pos;
	while (i < avail && blankbyte(s[i]))
		i++;
	size_t start = i;
	while (i < avail && !whitebyte(s[i]))
		i++;
	std::string_view word(s + start, i - start);
	if (word.size() == 1 && letterbyte(static_cast<unsigned char>(word[0]))) {
		l.on = true;
		l.letter = (word[0] & 0x20) ? 'a' : 'A';
		l.start = static_cast<uint64_t>((word[0] | 0x20) - 'a');
		return l;
	}
	if (word.empty())
		return l;
	uint64_t v = 0;
	for (char c : word) {
		if (c < '0' || c > '9')
			return l;
		v = v * 10 + static_cast<unsigned>(c - '0');
		if (v >= 1000000000)
			return l;
	}
	l.on = v != 1;
	l.start = v;
	return l;
}

// An item of a numbered list whose labels the page writes: the label alone
// on the "It" line.  Letters run out at "z"; an item past it is labelled
// with its number.
void labelitem(texistate *p)
{
	enumlabels &l = p->enumlabel;
	uint64_t n = l.start + l.items++;
	char label[32];
	if (l.letter != 0 && n < 26)
		std::snprintf(label, sizeof(label), "%c.", static_cast<char>(l.letter + n));
	else
		std::snprintf(label, sizeof(label), "%llu.",
		    static_cast<unsigned long long>(l.letter != 0 ? l.items : n));
	outmacroopen(p, "It");
	outstr(p, label);
	outmacroclose(p);
}

// The number of columns of a table, from the rest of its command line:
// the fractions of @columnfractions, or one prototype per token.  The
// position is left on the line's newline.
size_t countcolumns(texistate *p, size_t &pos)
{
	size_t size = BUFSZ(p);
	if (pos >= size)
		return 0;
	if (BUF(p, pos) != '@') {
		size_t n = 0;
		while (parselinetoken(p, pos))
			n++;
		return n;
	}

	size_t end;
	cmdid cmd = texicmd(p, pos, end, nullptr);
	advanceto(p, pos, end);
	if (cmd != CMD_columnfractions)
		texierror(p, "unknown multitable command");

	// Only the number of fractions matters, not their values.
	if (pos >= size)
		return 0;
	const char *s = BUFAT(p, pos);
	size_t i = 0, avail = size - pos, n = 0;
	while (i < avail && s[i] != '\n') {
		if (blankbyte(s[i])) {
			i++;
			continue;
		}
		n++;
		while (i < avail && !whitebyte(s[i]))
			i++;
	}
	advanceto(p, pos, pos + i);
	return n;
}

} // namespace

void doenumlist(texistate *p, cmdid, size_t &pos)
{
	enumlabels labels = enumstart(p, pos);
	listblock(p, LIST_ITEM, labels.on ? "Bl -tag -width Ds" : "Bl -enum", "enumerate", pos, labels);
}

void dobulletlist(texistate *p, cmdid, size_t &pos)
{
	listblock(p, LIST_ITEM, "Bl -bullet", "itemize", pos);
}

// @table, @ftable and @vtable are all plain tag lists: the index entries of
// the last two have no place in a page.  The command on the table's line
// is the format of its tags.
void dotaglist(texistate *p, cmdid cmd, size_t &pos)
{
	const cmdid outer = p->tagformat;
	size_t at = pos, size = BUFSZ(p);
	while (at < size && blankbyte(BUF(p, at)))
		at++;
	p->tagformat = at < size && BUF(p, at) == '@' ? commandat(p, at) : CMD_NONE;
	listblock(p, LIST_TAG, "Bl -tag -width Ds", cmdtable[cmd].name, pos);
	p->tagformat = outer;
}

// The tags of the @itemx lines that follow an item's tag before anything
// is written (lines that write nothing, as comments and index entries, are
// passed over) go on its "It" line after a comma: "-a, --all" reads as one
// item, not as an empty one and another.
static void moretags(texistate *p, size_t &pos)
{
	for (;;) {
		size_t at = pos;
		const size_t size = BUFSZ(p);
		while (at < size && whitebyte(BUF(p, at)))
			at++;
		if (at >= size || BUF(p, at) != '@')
			return;
		constexpr std::string_view itemx = "@itemx";
		const cmdid next = size - at > itemx.size() && std::memcmp(BUFAT(p, at), itemx.data(), itemx.size()) == 0 &&
		                           !letterbyte(static_cast<unsigned char>(BUF(p, at + itemx.size())))
		                       ? CMD_itemx
		                       : commandat(p, at);
		if (next == CMD_itemx) {
			while (pos < at)
				stepone(p, pos);
			pastword(TOP(p), pos, 1 + cmdtable[CMD_itemx].len);
			outstr(p, " ,");
			p->pendingspace = 1;
			tagline(p, pos);
			continue;
		}
		if (next == CMD_NONE || cmdtable[next].fn != doskipline)
			return;
		advanceto(p, pos, at);
		skiptoeol(p, pos, 1);
	}
}

// @item, @itemx and @headitem.  In a table an item only starts a new row:
// the cells on its line are left to the body's loop.  Elsewhere the rest of
// the line is the item's first text, or in a tag list its tag on the "It"
// line.  Outside any list an item is just a new paragraph.
void dolistitem(texistate *p, cmdid, size_t &pos)
{
	if (p->listkind == LIST_TABLE) {
		rownext(p);
		return;
	}
	if (p->openmacros)
		texierror(p, "item in open line scope!?");
	if (p->literaldepth)
		texierror(p, "item in a literal scope!?");

	switch (p->listkind) {
	case LIST_ITEM:
		if (p->enumlabel.on)
			labelitem(p);
		else
			outblockmacro(p, "It");
		break;
	case LIST_TAG:
		if (p->policy.page != nullptr) {
			pageitem(p, pos);
			return;
		}
		outmacroopen(p, "It");
		p->parabreak = 1;
		tagline(p, pos);
		moretags(p, pos);
		outmacroclose(p);
		outsetoff(p);
		return;
	default:
		outparagraph(p);
		break;
	}
	p->parabreak = 1;
	parserestofline(p, pos);
	if (p->column != 0)
		outchar(p, '\n');
}

// @multitable: a tbl table whose every column is left-aligned.  The body is
// filled text even inside an example, and it is written as if a line macro
// were open, so that no row is wrapped or broken and no block can start
// inside it.  Each row (the text before the first @item is one too) is held
// until it ends, since a display in a later cell may give it several lines.
void docolumntable(texistate *p, cmdid cmd, size_t &pos)
{
	int outerkind = p->listkind, outerliteral = p->literaldepth;
	p->listkind = LIST_TABLE;
	p->literaldepth = 0;
	outblockmacro(p, "TS");
	skipblanks(p, pos);

	p->ignoredepth++;
	size_t columns = countcolumns(p, pos);
	p->ignoredepth--;

	for (size_t i = 0; i < columns; i++) {
		if (i > 0)
			outchar(p, ' ');
		outchar(p, 'l');
	}
	outstr(p, ".\n");

	tablerow row;
	struct rowplace {
		texistate *p;
		tablerow *outer;
		~rowplace() { p->row = outer; }
	} place{p, p->row};
	p->row = &row;
	p->openmacros++;
	rowbegin(p, row);
	try {
		parseto(p, pos, cmdtable[cmd].name);
	} catch (const texiexit &) {
		// A run that ends inside the table still writes the row it was
		// collecting, as far as it goes.
		rowend(p, row);
		throw;
	}
	rowend(p, row);
	p->openmacros--;
	outblockmacro(p, "TE");
	p->literaldepth = outerliteral;
	p->listkind = outerkind;
}

// @tab separates the cells of a table row; elsewhere it means nothing.
void docolumntab(texistate *p, cmdid, size_t &)
{
	if (p->listkind == LIST_TABLE)
		outcellsep(p);
}
