#include "qt/controls/VSLSyntaxHighlighter.h"

#include "qt/controls/ThemeLoader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Palette
{
	QColor function, keyword, string, comment;
};

const Palette default_palette = { QColor(Qt::blue), QColor(Qt::darkBlue), QColor(Qt::darkRed), QColor(Qt::darkGreen) };
const Palette dark_palette = { QColor(130, 150, 255), QColor(80, 150, 255), QColor(Qt::darkRed), QColor(100, 160, 100) };

// Restores the theme name a test changed.
class ThemeName
{
public:
	explicit ThemeName(const std::string& name) : before(ThemeLoader::currentThemeName) { ThemeLoader::currentThemeName = name; }
	~ThemeName() { ThemeLoader::currentThemeName = before; }

private:
	std::string before;
};

// One letter per character of the block: f function, k keyword, s string, c comment, '.' plain,
// '?' a format of none of these kinds.
std::string classes(const QTextBlock& block, const Palette& p)
{
	std::string out(block.length() - 1, '.'); // without the block's end
	for(const QTextLayout::FormatRange& r : block.layout()->formats())
	{
		const QTextCharFormat& f = r.format;
		const QBrush fg = f.foreground();
		const bool solid = fg.style() == Qt::SolidPattern && fg.color().alpha() == 255;
		char c = '?';
		if(solid && fg.color() == p.function && f.fontItalic() && f.fontWeight() != 75)
			c = 'f';
		else if(solid && fg.color() == p.keyword && f.fontWeight() == 75 && !f.fontItalic())
			c = 'k';
		else if(solid && fg.color() == p.string && !f.fontItalic() && f.fontWeight() != 75)
			c = 's';
		else if(solid && fg.color() == p.comment && !f.fontItalic() && f.fontWeight() != 75)
			c = 'c';
		for(int i = r.start; i < r.start + r.length && i < (int)out.size(); ++i)
			out[i] = c;
	}
	return out;
}

// The classes of every line of the text, highlighted as a document of its own.
std::vector<std::string> highlight(const QString& text, const Palette& p)
{
	QTextDocument doc;
	doc.documentLayout(); // an editor's document has one; without it no change reaches the highlighter
	new VSLSyntaxHighlighter(&doc); // owned by the document
	doc.setPlainText(text);
	std::vector<std::string> lines;
	for(QTextBlock b = doc.begin(); b.isValid(); b = b.next())
	{
		lines.push_back(classes(b, p));
		EXPECT_EQ(b.userState(), 0) << "no state is carried to the next line";
	}
	return lines;
}

} // namespace


TEST(VSLSyntaxHighlighter, EachCharacterTakesTheFormatOfTheLastRuleMatchingIt)
{
	const ThemeName theme("default");
	struct Case
	{
		const char* line;
		const char* expected;
	};
	const Case cases[] = {
		{ "def eval(vec3 pos) vec3 :", "kkk.ffff.kkkk......kkkk.." },
		// Keywords only as whole words.
		{ "interior letter ifx xin", "......................." },
		// Right before "(" a keyword still shows as a keyword: the keyword rules come later.
		{ "vec3(1.0) if(a) then b else c", "kkkk......kk....kkkk...kkkk.." },
		{ "let x = real(2) in struct bool int vec2", "kkk.....kkkk....kk.kkkkkk.kkkk.kkk.kkkk" },
		{ "my_fn2 (x) my_fn2(x)", "...........ffffff..." },
		// One string from the first to the last quote, the plus sign and a keyword inside too.
		{ "s = \"a\" + \"def\"", "....sssssssssss" },
		// A comment covers everything after "#", strings included.
		{ "x = \"a#b\" # if(x)", "....ssccccccccccc" },
		{ "# def eval(real x)", "cccccccccccccccccc" },
		{ "a \"open", "......." },
	};
	for(const Case& c : cases)
	{
		const std::vector<std::string> lines = highlight(c.line, default_palette);
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0], c.expected) << c.line;
	}
}

TEST(VSLSyntaxHighlighter, NothingSpansLines)
{
	const ThemeName theme("default");
	const std::vector<std::string> lines = highlight("x = \"a\ndef\" # b\nif", default_palette);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "......") << "a quote without its partner on the line is no string";
	EXPECT_EQ(lines[1], "kkk..ccc");
	EXPECT_EQ(lines[2], "kk") << "the comment ended with its line";
}

TEST(VSLSyntaxHighlighter, TheDarkThemeColoursAreReadOnceAtConstruction)
{
	QTextDocument doc;
	doc.documentLayout();
	{
		const ThemeName theme("dark");
		new VSLSyntaxHighlighter(&doc);
	}
	const char* line = "def f(x) \"s\" # c";
	doc.setPlainText(line);
	EXPECT_EQ(classes(doc.begin(), dark_palette), "kkk.f....sss.ccc");

	// The theme changed after construction: the open editor keeps its colours.
	{
		const ThemeName theme("default");
		doc.setPlainText(line);
		EXPECT_EQ(classes(doc.begin(), dark_palette), "kkk.f....sss.ccc");
	}

	// A theme named otherwise is not dark, whatever it resembles.
	const ThemeName theme("Dark");
	QTextDocument doc2;
	doc2.documentLayout();
	new VSLSyntaxHighlighter(&doc2);
	doc2.setPlainText(line);
	EXPECT_EQ(classes(doc2.begin(), default_palette), "kkk.f....sss.ccc");
}
