#include "qt/controls/VSLSyntaxHighlighter.h"

#include "qt/controls/ThemeLoader.h"

#include <QBrush>
#include <QFont>
#include <QTextDocument>

VSLSyntaxHighlighter::VSLSyntaxHighlighter(QTextDocument* document)
:	QSyntaxHighlighter(document)
{
	QBrush function_brush(Qt::blue);
	QBrush keyword_brush(Qt::darkBlue);
	const QBrush string_brush(Qt::darkRed);
	QBrush comment_brush(Qt::darkGreen);
	// The default colours are too dark to read on the dark theme's background.
	if(ThemeLoader::getCurrentThemeName() == "dark")
	{
		function_brush = QBrush(QColor(130, 150, 255));
		keyword_brush = QBrush(QColor(80, 150, 255));
		comment_brush = QBrush(QColor(100, 160, 100));
	}

	const auto addRule = [this](const QString& pattern, const QTextCharFormat& format) {
		HighlightingRule rule;
		rule.pattern = QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp);
		rule.format = format;
		rules.append(rule);
	};

	// A name right before "(": a call or a definition.
	functionFormat.setFontItalic(true);
	functionFormat.setForeground(function_brush);
	addRule("\\b[A-Za-z0-9_]+(?=\\()", functionFormat);

	// After the call rule, so that "if(" shows as a keyword.
	keywordFormat.setForeground(keyword_brush);
	keywordFormat.setFontWeight(75);
	for(const char* word : { "vec3", "real", "vec2", "int", "bool", "struct", "def", "let", "in", "if", "then", "else" })
		addRule(QString("\\b") + word + "\\b", keywordFormat);

	stringFormat.setForeground(string_brush);
	addRule("\".*\"", stringFormat);

	// Last: a comment covers everything after its "#", strings included.
	commentFormat.setForeground(comment_brush);
	addRule("#[^\n]*", commentFormat);
}


void VSLSyntaxHighlighter::highlightBlock(const QString& text)
{
	for(const HighlightingRule& rule : rules)
	{
		QRegExp expression(rule.pattern); // indexIn keeps match state in the pattern
		int index = expression.indexIn(text);
		while(index >= 0)
		{
			const int length = expression.matchedLength();
			setFormat(index, length, rule.format);
			// An empty match (none of these patterns makes one) must not stop the scan in place.
			index = expression.indexIn(text, index + (length > 0 ? length : 1));
		}
	}
	setCurrentBlockState(0);
}
