#pragma once

#include "core/CrashDump.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QVBoxLayout;

// Shown once after the program finds a crash dump from an earlier run: asks the user to send the
// dump and the packed scene to support, and shows the dump in the file browser.
class CrashDumpDialog : public QDialog
{
	Q_OBJECT
public:
	CrashDumpDialog(QWidget* parent, const CrashDumpInfo& dump);

	QVBoxLayout* verticalLayout;
	QLabel* label;
	QLabel* linkLabel;
	QDialogButtonBox* buttonBox;

	std::string crash_dump_path;
	uint64_t crash_dump_created_time;

private slots:
	void on_linkLabel_linkActivated(QString link);
};
