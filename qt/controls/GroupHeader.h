#pragma once

#include <QWidget>

#include "ui_GroupHeader.h"

// A one-line header over a group of fields: a check box with the group's title, checked
// (expanded) at first. Its owner connects expandedChanged(bool) to the group's setVisible(bool).
// The dynamic properties "IsGroupHeader" and "GroupHeaderCheckBox" let the themes style it.
class GroupHeader : public QWidget, public Ui_GroupHeader
{
	Q_OBJECT
public:
	GroupHeader(QWidget* parent, const QString& title);

signals:
	void expandedChanged(bool expanded);

public slots:
	// Emits expandedChanged only when the state changes.
	void setExpanded(bool expanded);
	void on_checkBox_stateChanged(int state);
};
