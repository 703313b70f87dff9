/*
 * Shows groups of name/value rows in a two-column tree, which setInfo rebuilds from groups, so a
 * change to groups appears only after that call.
 */
#include "qt/SceneInfoDisplay.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

SceneInfoDisplay::SceneInfoDisplay(QWidget* parent)
:	QWidget(parent)
{
	// Group 0 keeps an empty title, which makes setInfo put its rows at the top level.
	groups.resize(4);
	groups[1].title = "OpenCL Build Info";
	groups[2].title = "Metadata";
	groups[3].title = "OpenGL preview";
	QVBoxLayout* layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	tree = new QTreeWidget(this);
	tree->setColumnCount(2);
	tree->header()->hide();
	layout->addWidget(tree);
}

void SceneInfoDisplay::setInfo()
{
	tree->clear();
	for(const Group& g : groups)
	{
		if(g.rows.empty())
			continue;
		QTreeWidgetItem* parent = nullptr;
		if(!g.title.empty())
		{
			parent = new QTreeWidgetItem(tree, QStringList(QString::fromStdString(g.title)));
			parent->setExpanded(true);
		}
		for(const auto& row : g.rows)
		{
			const QStringList cells = { QString::fromStdString(row.first), QString::fromStdString(row.second) };
			if(parent)
				new QTreeWidgetItem(parent, cells);
			else
				new QTreeWidgetItem(tree, cells);
		}
	}
	tree->expandAll();
}

void SceneInfoDisplay::clearAll()
{
	// Only the rows go: the titles are set once, in the constructor.
	for(Group& g : groups)
		g.rows.clear();
	setInfo();
}
