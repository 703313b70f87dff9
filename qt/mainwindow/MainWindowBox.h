#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// A question or notice of the main window: titled "Veltra Renderer", window-modal, with the
// program's logo. The text is followed by padding spaces, which widen the box. Returns the
// button chosen.
int showMainWindowBox(QWidget* parent, const QString& text, int padding, const QString& informative, QMessageBox::StandardButtons buttons,
	QMessageBox::StandardButton default_button);
