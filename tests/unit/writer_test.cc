// The writer's column, escape and line rules, one row per rule: a few
// operations on a fresh state, the bytes they write and the column after.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fixture.h"
#include "teximan.h"

namespace {

// A state writing into a string, with one input holding `text`.
struct harness {
	texistate st;
	// The functions under test take a texistate pointer, so p is aimed at this harness's own st; a
	// copied harness would keep pointing at the original's state.
	texistate *p = &st;
	std::string out;
	// Read position in the input, moved by emitword, inlineclose and advanceto; several rows check
	// it afterwards, e.g. emitting "word" under silence still leaves it at 4.
	size_t pos = 0;

	// The empty default serves cases that only write and never read input.
	explicit harness(std::string_view text = "")
	{
		// Binds st to `text` as its one input and to `out` as where written bytes end up.
		loadtext(st, text, out);
	}
	std::string written()
	{
		// Written bytes can still sit in the state's buffer, so without this flush `out` may lack
		// the tail of what was written.
		outflush(p);
		return out;
	}
};

struct writercase {
	const char *name;
	const char *input; // the innermost input's text
	std::function<void(harness &)> ops;
	const char *expect;
	// Column the state reports after the operations; an escape counts as the one character it
	// stands for, so "\\e" advances it by 1.
	size_t column;
};

// Each row runs its operations on a fresh harness. For wrapping, with a space owed and the word
// "w", column 72 writes " w" and ends at 74, while column 73 turns the owed space into a newline
// and ends at 1.
const writercase writercases[] = {
	{"dot at line start is guarded", "", [](harness &h) { outchar(h.p, '.'); }, "\\&.", 1},
	{"quote at line start is guarded", "", [](harness &h) { outchar(h.p, '\''); }, "\\&'", 1},
	{"dot mid-line is not", "", [](harness &h) { outchar(h.p, 'x'); outchar(h.p, '.'); }, "x.", 2},
	{"backslash is escaped and counts one", "", [](harness &h) { outchar(h.p, '\\'); }, "\\e", 1},
	{"newline returns to column 0", "", [](harness &h) { outchar(h.p, 'x'); h.st.pendingspace = 1; outchar(h.p, '\n'); }, "x\n", 0},
	{"string at line start is guarded", "", [](harness &h) { outstr(h.p, ".x"); }, "\\&.x", 2},
	{"string newlines go unnoticed", "", [](harness &h) { outstr(h.p, "l.\n"); }, "l.\n", 3},
	{"macro starts its own line", "", [](harness &h) { outchar(h.p, 'a'); outmacroopen(h.p, "Em"); }, "a\n.Em ", 3},
	{"nested macro stays on the line", "", [](harness &h) { outmacroopen(h.p, "Em"); outmacroopen(h.p, "Li"); outmacroclose(h.p); outmacroclose(h.p); }, ".Em Li \n", 0},
	{"block macro ends the text line", "", [](harness &h) { outchar(h.p, 'a'); outblockmacro(h.p, "Bl -bullet"); }, "a\n.Bl -bullet\n", 0},
	{"one break for two requests", "", [](harness &h) { outchar(h.p, 'a'); outparagraph(h.p); outparagraph(h.p); outchar(h.p, 'b'); }, "a\n.Pp\nb", 1},
	{"a break before a list is taken back", "", [](harness &h) { outchar(h.p, 'a'); outparagraph(h.p); outblockmacro(h.p, "Bl -bullet"); }, "a\n.Bl -bullet\n", 0},
	{"a break before a heading is taken back", "", [](harness &h) { outchar(h.p, 'a'); outparagraph(h.p); outmacroopen(h.p, "Sh"); outmacroclose(h.p); }, "a\n.Sh \n", 0},
	{"no break right after a list's start", "", [](harness &h) { outblockmacro(h.p, "Bl -bullet"); outparagraph(h.p); outchar(h.p, 'a'); }, ".Bl -bullet\na", 1},
	{"a break at the end is none", "", [](harness &h) { outchar(h.p, 'a'); outparagraph(h.p); }, "a\n", 0},
	{"no break inside a table", "", [](harness &h) { h.st.listkind = LIST_TABLE; outchar(h.p, 'a'); outparagraph(h.p); }, "a", 1},
	{"owed space at column 72 is a space", "w", [](harness &h) { h.st.column = 72; h.st.pendingspace = 1; emitword(h.p, h.pos, 0); }, " w", 74},
	{"owed space at column 73 is a line break", "w", [](harness &h) { h.st.column = 73; h.st.pendingspace = 1; emitword(h.p, h.pos, 0); }, "\nw", 1},
	{"no wrap on a macro line", "w", [](harness &h) { outmacroopen(h.p, "Em"); h.st.column = 80; h.st.pendingspace = 1; emitword(h.p, h.pos, 0); }, ".Em  w", 82},
	{"no owed space at line start", "w", [](harness &h) { h.st.pendingspace = 1; emitword(h.p, h.pos, 0); }, "w", 1},
	{"no owed space in literal text", "w", [](harness &h) { h.st.column = 5; h.st.literaldepth = 1; h.st.pendingspace = 1; emitword(h.p, h.pos, 0); }, "w", 6},
	{"quote pairs become escapes", "``q''", [](harness &h) { emitword(h.p, h.pos, 0); }, "\\(lqq\\(rq", 9},
	{"lone quotes stay", "`q'", [](harness &h) { outchar(h.p, 'x'); emitword(h.p, h.pos, 0); }, "x`q'", 4},
	{"closing pair at line start is not guarded", "''", [](harness &h) { emitword(h.p, h.pos, 0); }, "\\(rq", 4},
	{"a word ends at the delimiter", "a,b", [](harness &h) { emitword(h.p, h.pos, ','); }, "a", 1},
	{"a comma is text without a delimiter", "a,b", [](harness &h) { emitword(h.p, h.pos, 0); }, "a,b", 3},
	{"silence writes nothing but spends the space", "word", [](harness &h) { h.st.ignoredepth = 1; h.st.column = 3; h.st.pendingspace = 1; emitword(h.p, h.pos, 0); EXPECT_EQ(h.st.pendingspace, 0); EXPECT_EQ(h.pos, 4u); }, "", 3},
	{"macro name as an argument is written as text", "Fl x", [](harness &h) { outmacroopen(h.p, "Li"); emitword(h.p, h.pos, 0); }, ".Li \\&Fl", 5},
	{"macro name run on into a command is not", "Fl@", [](harness &h) { outmacroopen(h.p, "Li"); emitword(h.p, h.pos, 0); }, ".Li Fl", 5},
	{"macro name in a table row is not", "Fl", [](harness &h) { h.st.listkind = LIST_TABLE; h.st.openmacros = 1; h.st.column = 2; h.st.out.last = ' '; emitword(h.p, h.pos, 0); }, "Fl", 4},
	{"macro name on a text line is not", "Fl", [](harness &h) { outchar(h.p, 'a'); outchar(h.p, ' '); emitword(h.p, h.pos, 0); }, "a Fl", 4},
	{"punctuation moves onto the macro line", "). x", [](harness &h) { inlineopen(h.p, "Li", 0); inlineclose(h.p, h.pos, false); EXPECT_EQ(h.pos, 2u); }, ".Li  ) .\n", 0},
	{"punctuation glued to a letter is joined", "a}.x", [](harness &h) { inlineopen(h.p, "Li", 0); emitword(h.p, h.pos, 0); h.pos++; inlineclose(h.p, h.pos, false); EXPECT_EQ(h.pos, 4u); }, ".Li a Ns .x\n", 0},
	{"nothing is joined to an empty macro", ".x", [](harness &h) { inlineopen(h.p, "Li", 0); inlineclose(h.p, h.pos, false); EXPECT_EQ(h.pos, 0u); }, ".Li \n", 0},
	{"punctuation stays under a nested macro", ".", [](harness &h) { outmacroopen(h.p, "Em"); inlineopen(h.p, "Li", 0); inlineclose(h.p, h.pos, false); EXPECT_EQ(h.pos, 0u); }, ".Em Li ", 5},
	{"punctuation at the end of the input moves", ",", [](harness &h) { inlineopen(h.p, "Li", 0); inlineclose(h.p, h.pos, false); }, ".Li  ,\n", 0},
	{"a comma that ends an argument stays", ", x", [](harness &h) { inlineopen(h.p, "Li", 0); inlineclose(h.p, h.pos, true); EXPECT_EQ(h.pos, 0u); }, ".Li \n", 0},
	{"double quote on a macro line is escaped", "", [](harness &h) { outmacroopen(h.p, "Nd"); outchar(h.p, '"'); }, ".Nd \\(dq", 4},
	{"double quote in text on a macro line is escaped", "", [](harness &h) { outmacroopen(h.p, "Li"); outtext(h.p, "a\"\\\"", 4); }, ".Li a\\(dq\\e\\(dq", 7},
	{"double quotes of a word on a macro line are escaped, not paired", "\"\"x\"", [](harness &h) { outmacroopen(h.p, "Li"); emitword(h.p, h.pos, 0); }, ".Li \\(dq\\(dqx\\(dq", 7},
	{"double quote moves onto the macro line escaped", "\". x", [](harness &h) { inlineopen(h.p, "Li", 0); inlineclose(h.p, h.pos, false); }, ".Li  \\(dq .\n", 0},
	{"double quote on a text line stays", "\"x\"", [](harness &h) { outchar(h.p, '"'); emitword(h.p, h.pos, 0); outtext(h.p, "\"", 1); }, "\"\"x\"\"", 5},
	{"double quote in a table row stays", "\"x\"", [](harness &h) { h.st.listkind = LIST_TABLE; h.st.openmacros = 1; outchar(h.p, '"'); emitword(h.p, h.pos, 0); outtext(h.p, "\"", 1); }, "\"\"x\"\"", 5},
};

// Lets gtest show a row by its name in failure messages instead of printing its fields.
void PrintTo(const writercase &c, std::ostream *os) { *os << c.name; }

class writer : public testing::TestWithParam<writercase> {};

TEST_P(writer, writes)
{
	const writercase &c = GetParam();
	harness h(c.input);
	// The operations may make their own EXPECTs on the harness before the written bytes and column
	// are compared.
	c.ops(h);
	EXPECT_EQ(h.written(), c.expect);
	EXPECT_EQ(h.st.column, c.column);
}

// Each row's name, passed through casename, becomes its test name.
INSTANTIATE_TEST_SUITE_P(rules, writer, testing::ValuesIn(writercases),
    [](const testing::TestParamInfo<writercase> &i) { return casename(i.param.name); });

TEST(writer, blockmacroinlinescopeisfatal)
{
	harness h;
	outmacroopen(h.p, "Em");
	// A block macro may not be written while an inline macro such as Em is still open on the line;
	// the writer throws texiexit instead.
	EXPECT_THROW(outblockmacro(h.p, "Pp"), texiexit);
}

TEST(writer, silencekeepsmacrocountbalanced)
{
	harness h;
	// Under suppression nothing is written, yet a requested paragraph break is still recorded in
	// parabreak; the macro opened here does not count toward openmacros.
	h.st.ignoredepth = 1;
	outmacroopen(h.p, "Em");
	EXPECT_EQ(h.st.openmacros, 0);
	outparagraph(h.p);
	EXPECT_EQ(h.st.parabreak, 1);
	EXPECT_EQ(h.written(), "");
}

// Output larger than the buffer goes out whole and in order.
TEST(writer, longtextpassesthebuffer)
{
	// A 1000-byte word followed by an escaped backslash: the bytes must arrive whole and in order,
	// and the column reaches 1000 + 1 = 1001.
	std::string word(1000, 'a');
	harness h(word);
	emitword(h.p, h.pos, 0);
	outchar(h.p, '\\');
	EXPECT_EQ(h.written(), word + "\\e");
	EXPECT_EQ(h.st.column, 1001u);
}

// ---------------------------------------------------------------------------
// Diagnostic prefixes, with and without inserted text pending.

std::string diag(size_t splicerem, bool error)
{
	// Writes one diagnostic into memory and returns it; splicerem is the count of inserted bytes
	// still to be read, and `error` chooses texierror, which throws, over texiwarning.
	harness h("abc\ndef");
	char *buf = nullptr;
	size_t len = 0;
	// open_memstream collects what is written to errf in buf and len; those are read only after
	// the fclose below, and buf is released with free.
	std::FILE *f = open_memstream(&buf, &len);
	h.st.errf = f;
	// Line and column are stored zero-based and printed one higher, so 1 and 2 show as "2:3";
	// "t.texi" is the name this harness's input carries.
	h.st.inputs[0].line = 1;
	h.st.inputs[0].col = 2;
	h.st.inputs[0].splicerem = splicerem;
	if (error)
		EXPECT_THROW(texierror(h.p, "bad %s", "thing"), texiexit);
	else
		texiwarning(h.p, "bad %s", "thing");
	std::fclose(f);
	std::string s(buf, len);
	std::free(buf);
	return s;
}

TEST(diagnostics, prefixes)
{
	EXPECT_EQ(diag(0, false), "t.texi:2:3: warning: bad thing\n");
	// With inserted bytes pending, the count appears in the prefix; the warning form has no colon
	// before it, while the error form below does.
	EXPECT_EQ(diag(7, false), "t.texi:2:3 (7B left in splice): warning: bad thing\n");
	EXPECT_EQ(diag(0, true), "t.texi:2:3: error: bad thing\n");
	EXPECT_EQ(diag(7, true), "t.texi:2:3: (7B left in splice): error: bad thing\n");
}

// Positions: own bytes move line and column, inserted ones count down.
TEST(positions, stepping)
{
	harness h("ab\ncd\n\nef");
	advanceto(h.p, h.pos, 4);
	EXPECT_EQ(h.st.inputs[0].line, 1u);
	EXPECT_EQ(h.st.inputs[0].col, 1u);
	// Starting at byte 4, this consumes "d\n" and stops at 6, just past the newline, so line is 2
	// and column 0.
	skiptoeol(h.p, h.pos, 1);
	EXPECT_EQ(h.pos, 6u);
	EXPECT_EQ(h.st.inputs[0].line, 2u);
	EXPECT_EQ(h.st.inputs[0].col, 0u);
	// With 2 inserted bytes pending, the first two bytes passed (the newline at 6 and the "e" at
	// 7) only count splicerem down and leave the line at 2; only the "f" at 8 moves the column, to
	// 1.
	h.st.inputs[0].splicerem = 2;
	advanceto(h.p, h.pos, 9);
	EXPECT_EQ(h.st.inputs[0].splicerem, 0u);
	EXPECT_EQ(h.st.inputs[0].line, 2u);
	EXPECT_EQ(h.st.inputs[0].col, 1u);
}

} // namespace
