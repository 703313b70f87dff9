#pragma once

#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVector>

class QTextDocument;

// Colours VSL shader code line by line: calls, keywords and type names, string literals and
// "#" comments. Fixed patterns only; nothing spans lines and nothing marks errors. The colours
// follow the theme current when the highlighter is made.
class VSLSyntaxHighlighter : public QSyntaxHighlighter
{
	Q_OBJECT
public:
	// The document becomes the parent and the highlighted document.
	explicit VSLSyntaxHighlighter(QTextDocument* document);

	struct HighlightingRule
	{
		QRegExp pattern;
		QTextCharFormat format;
	};

protected:
	void highlightBlock(const QString& text) override;

private:
	// Applied in order, so a later rule's format wins where matches overlap.
	QVector<HighlightingRule> rules;
	QTextCharFormat keywordFormat;
	QTextCharFormat commentFormat;
	QTextCharFormat stringFormat;
	QTextCharFormat functionFormat;
};
