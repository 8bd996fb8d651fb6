// The writer's sinks: the page, written out in large blocks, and the held
// places that collect bytes to pass on later (a footnote's text, a section
// of a program's page, a table row, whose cells may hold several lines).
//
// The page is one buffer, written out when full and at the end of the run;
// the first write that fails ends the run.  A held sink grows instead, and
// is passed on whole later.

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "writer/writer.h"

void writeout(texistate *p, const char *s, size_t n)
{
	if (p->outcapture != nullptr) {
		p->outcapture->append(s, n);
		return;
	}
	while (n > 0) {
		ssize_t w = write(p->outfd, s, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0) {
			p->outerrno = errno;
			throw texiexit{1};
		}
		s += w;
		n -= static_cast<size_t>(w);
	}
}

// Passes the page's bytes on but for the last `keep`.
static void passon(texistate *p, size_t keep)
{
	outsink &o = p->out;
	if (o.held || p->outerrno != 0 || o.len <= keep)
		return;
	const size_t n = o.len - keep;
	o.len = 0;
	writeout(p, o.data(), n);
	std::memmove(o.data(), o.data() + n, keep);
	o.len = keep;
	o.setoff = o.setoff != SIZE_MAX && o.setoff >= n ? o.setoff - n : SIZE_MAX;
}

void outflush(texistate *p)
{
	passon(p, trailingowed(p->out) ? PARALEN : 0);
}

void outfinish(texistate *p)
{
	if (!p->out.held && trailingowed(p->out))
		p->out.len -= PARALEN;
	passon(p, 0);
}

void outsetoff(texistate *p)
{
	p->out.setoff = p->out.len;
}

namespace {

// Whether the last line written is an inline macro's (a line of text set
// in a macro), not a block's, a paragraph's or a break's own.
bool macrotextline(const outsink &o)
{
	if (o.len < 2 || o.data()[o.len - 1] != '\n')
		return false;
	const char *end = o.data() + o.len - 1;
	// A line whose start has been passed on is not told (a display's line
	// at the sink's edge then owes no break).
	const char *nl = static_cast<const char *>(memrchr(o.data(), '\n', o.len - 1));
	if (nl == nullptr)
		return false;
	const char *line = nl + 1;
	if (end - line < 3 || line[0] != '.')
		return false;
	static constexpr const char *blocks[] = {"Pp", "br", "Bd", "Ed", "Bl", "El", "It", "Sh", "Ss", "TS", "TE", "Qo", "Qc"};
	for (const char *b : blocks)
		if (line[1] == b[0] && line[2] == b[1] && (end - line == 3 || line[3] == ' '))
			return false;
	return true;
}

} // namespace

void outlinebreak(texistate *p)
{
	if (p->ignoredepth)
		return;
	outsink &o = p->out;
	if (p->column != 0)
		outendline(p);
	else if (!macrotextline(o))
		return;
	outraw(p, ".br\n", PARALEN);
	p->pendingspace = 0;
}

// Room for n more bytes in a held sink: it grows by a share of what it
// holds, so that filling it stays linear.
void outgrow(texistate *p, size_t n)
{
	outsink &o = p->out;
	size_t want = o.len + n;
	if (want <= o.cap)
		return;
	size_t grown = o.cap + o.cap / 2;
	o.reserve(want > grown ? want + 256 : grown);
}

void outendline(texistate *p)
{
	if (p->column != 0 && p->outerrno == 0) {
		outbyte(p, '\n');
		p->column = 0;
	}
}

// ---------------------------------------------------------------------------
// Held places

sinkscope::sinkscope(texistate *p, outsink &sink, bool fresh) : p_(p), sink_(sink), fresh_(fresh)
{
	sink.held = true;
	sink.len = 0;
	sink.last = '\n';
	sink.setoff = SIZE_MAX;
	std::swap(p->out, sink);
	if (!fresh)
		return;
	saved_ = {p->column, p->listkind, p->openmacros, p->pendingspace, p->parabreak,
	    p->literaldepth, p->openquotes, p->codedepth, p->scdepth, p->asisdepth, p->row,
	    p->linemacro, p->lineowe, p->owedname};
	frames_.swap(p->frames);
	p->column = 0;
	p->listkind = LIST_NONE;
	p->openmacros = 0;
	p->pendingspace = 0;
	p->parabreak = 1;
	p->literaldepth = 0;
	p->openquotes = 0;
	p->codedepth = 0;
	p->scdepth = 0;
	p->asisdepth = 0;
	p->linemacro = false;
	p->lineowe = OWE_NOTHING;
	p->row = nullptr;
}

sinkscope::~sinkscope()
{
	std::swap(p_->out, sink_);
	if (!fresh_)
		return;
	p_->column = saved_.column;
	p_->listkind = saved_.listkind;
	p_->openmacros = saved_.openmacros;
	p_->pendingspace = saved_.pendingspace;
	p_->parabreak = saved_.parabreak;
	p_->literaldepth = saved_.literaldepth;
	p_->openquotes = saved_.openquotes;
	p_->codedepth = saved_.codedepth;
	p_->scdepth = saved_.scdepth;
	p_->asisdepth = saved_.asisdepth;
	p_->linemacro = saved_.linemacro;
	p_->lineowe = saved_.lineowe;
	p_->owedname = saved_.owedname;
	frames_.swap(p_->frames);
	p_->row = saved_.row;
}

void outheld(texistate *p, const char *s, size_t n)
{
	if (p->ignoredepth || n == 0)
		return;
	outraw(p, s, n);
	const void *nl = memrchr(s, '\n', n);
	p->column = nl ? n - 1 - static_cast<size_t>(static_cast<const char *>(nl) - s) : p->column + n;
	p->parabreak = 0;
}

// A tab of literal text in a table cell would start a new cell: it is
// written as the spaces up to the next multiple of eight columns, counted
// from the start of the cell's line.
void celltab(texistate *p)
{
	assert(p->row != nullptr);
	size_t n = 8 - (p->column - p->row->linecol) % 8;
	for (size_t i = 0; i < n; i++)
		outbyte(p, ' ');
	p->column += n;
}

// A newline in a table row ends a line of the current cell.  The cell's
// first line ends where the row's next cell would have gone on, had the
// row been written straight through.
void cellbreak(texistate *p)
{
	tablerow &r = *p->row;
	if (!r.cellbroken) {
		r.firstend = p->column;
		r.cellbroken = r.broken = true;
	}
	r.linestart = p->out.len + 1;
	r.linecol = 0;
}

void rowbegin(texistate *p, tablerow &r)
{
	assert(!r.active);
	char last = p->out.last;
	std::swap(p->out, r.sink);
	p->out.held = true;
	p->out.len = 0;
	p->out.last = last;
	p->out.setoff = SIZE_MAX;
	r.tabs.clear();
	r.linestart = 0;
	r.linecol = p->column;
	r.cellbroken = r.broken = false;
	r.active = true;
}

namespace {

// A line of a row written on several output lines that tbl or the
// formatter would read as something else: a request, a rule across the
// cell, the start of a text block.  The writer's own guard stays alone.
bool rowlineguard(std::string_view l)
{
	if (l.empty() || l.substr(0, 2) == "\\&")
		return false;
	return l[0] == '.' || l[0] == '\'' || l == "_" || l == "=" || l.substr(0, 2) == "T{";
}

// Writes a row with a cell of several lines as that many output lines: the
// j-th line of each cell side by side, nothing for a cell that has fewer,
// with a tab between cells on every line.  A cell's last line is left out
// when it is empty and not its only one.  Each cell is read once, line by
// line, however long it is.
void rowlines(texistate *p, std::string_view row, const std::vector<size_t> &tabs)
{
	struct cell {
		std::string_view rest; // the lines not yet written
		size_t lines;          // how many remain
	};
	std::vector<cell> cells;
	size_t height = 0;
	for (size_t i = 0, start = 0; i <= tabs.size(); i++) {
		size_t end = i < tabs.size() ? tabs[i] : row.size();
		std::string_view c = row.substr(start, end - start);
		size_t lines = static_cast<size_t>(std::count(c.begin(), c.end(), '\n')) + 1;
		if (lines > 1 && c.back() == '\n')
			lines--;
		cells.push_back({c, lines});
		height = std::max(height, lines);
		start = end + 1;
	}
	size_t linebytes = 0;
	for (size_t j = 0; j < height; j++) {
		if (j > 0) {
			outraw(p, "\n", 1);
			linebytes = 0;
		}
		for (size_t i = 0; i < cells.size(); i++) {
			if (i > 0) {
				outraw(p, "\t", 1);
				linebytes++;
			}
			cell &c = cells[i];
			if (c.lines == 0)
				continue;
			c.lines--;
			size_t nl = c.rest.find('\n');
			std::string_view l = c.rest.substr(0, nl);
			c.rest.remove_prefix(nl == std::string_view::npos ? c.rest.size() : nl + 1);
			if (rowlineguard(l))
				outraw(p, "\\&", 2);
			outraw(p, l.data(), l.size());
			linebytes += l.size();
		}
	}
	p->column = linebytes;
}

} // namespace

bool rowend(texistate *p, tablerow &r)
{
	if (!r.active)
		return false;
	r.active = false;
	std::swap(p->out, r.sink);
	std::string_view row(r.sink.data(), r.sink.len);
	r.sink.len = 0;
	if (row.empty())
		return false;
	if (!r.broken)
		outraw(p, row.data(), row.size());
	else
		rowlines(p, row, r.tabs);
	return true;
}

// While output is off (the table's own prototypes, an argument thrown
// away) an item writes nothing and a row goes on.
void rownext(texistate *p)
{
	if (p->ignoredepth || p->row == nullptr)
		return;
	tablerow &r = *p->row;
	// What stands before the first item is a row only when it holds
	// something: an empty line there would be an empty first row.
	if (rowend(p, r) || r.ended++ != 0)
		outbyte(p, '\n');
	p->column = 0;
	p->pendingspace = 0;
	p->parabreak = 0;
	rowbegin(p, r);
}

// A cell after one of several lines goes on from the end of that cell's
// first line, as if the row were one line: its first word is owed the
// space that a row written straight through would give it.
void outcellsep(texistate *p)
{
	if (p->ignoredepth || p->row == nullptr)
		return;
	tablerow &r = *p->row;
	if (r.cellbroken)
		p->column = r.firstend;
	r.tabs.push_back(p->out.len);
	outbyte(p, '\t');
	p->column++;
	p->parabreak = 0;
	r.linestart = p->out.len;
	r.linecol = p->column;
	r.cellbroken = false;
}
