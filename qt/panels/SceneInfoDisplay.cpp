/*
 * Turns the rows placed in the groups into one HTML table inside a text edit. Filling a group
 * shows nothing by itself: setInfo must run afterwards, and it rebuilds the whole table, so
 * repeated calls never duplicate rows.
 */
#include "qt/panels/SceneInfoDisplay.h"

#include "qt/controls/QtUtils.h"
#include "core/StringUtils.h"

namespace
{

QString escaped(const std::string& s)
{
	return QtUtils::toQString(s).toHtmlEscaped();
}

} // namespace

SceneInfoDisplay::SceneInfoDisplay(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	groups.resize(4);
	groups[1].title = "OpenCL Build Info";
	groups[2].title = "Metadata";
	groups[3].title = "OpenGL preview";
}

void SceneInfoDisplay::setInfo()
{
	QString text = "<table>";
	for(const Group& g : groups)
	{
		if(!g.title.empty() && !g.rows.empty())
			text += "<tr><td colspan=\"2\" style=\"padding-top: 15px;padding-bottom: 5px;\">" + escaped(g.title) + "</td></tr>\n";
		for(const auto& row : g.rows)
		{
			// Escaped first, so the entity's own characters are never escaped again.
			const std::string name = QtUtils::toStdString(escaped(row.first));
			text += "<tr><td>" + QtUtils::toQString(StringUtils::replaceAll(name, " ", "&nbsp;")) + ":&nbsp;</td><td>" + escaped(row.second) + "</td></tr>\n";
		}
	}
	text += "</table>";
	infoTextEdit->setText(text);
}

void SceneInfoDisplay::clearAll()
{
	// Only the rows go. The titles are set once, in the constructor, so they must stay for the
	// next scene.
	for(Group& g : groups)
		g.rows.clear();
	infoTextEdit->setText(QString());
}
