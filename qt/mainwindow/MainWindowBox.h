#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// A question or notice of the main window: titled "Veltra Renderer", window-modal, with the
// program's logo. The text is followed by padding spaces, which widen the box. Returns the
// button chosen. yes_no_texts (when given) relabel the Yes and No buttons.
int showMainWindowBox(QWidget* parent, const QString& text, int padding, const QString& informative, QMessageBox::StandardButtons buttons,
	QMessageBox::StandardButton default_button, const QStringList& yes_no_texts = {});
