#pragma once

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QTreeWidget;

// The scene information panel: titled groups of name/value rows.
class SceneInfoDisplay : public QWidget
{
	Q_OBJECT
public:
	explicit SceneInfoDisplay(QWidget* parent = nullptr);

	struct Group
	{
		std::string title;
		std::vector<std::pair<std::string, std::string>> rows;
	};

	// Shows the groups again after they changed.
	void setInfo();
	void clearAll();

	std::vector<Group> groups; // 0 the scene (untitled), 1 "OpenCL Build Info", 2 "Metadata", 3 "OpenGL preview"
	QTreeWidget* tree;
};
