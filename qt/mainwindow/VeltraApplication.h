#pragma once

#include <QApplication>
#include <QString>

// The GUI program's application object: passes the file-open requests the desktop delivers as
// events on to whoever listens (the main window), and keeps the latest for a window that does
// not exist yet.
class VeltraApplication : public QApplication
{
	Q_OBJECT
public:
	VeltraApplication(int& argc, char** argv);

	bool event(QEvent* event) override;

	QString openFilePath() const { return open_file_path; }

signals:
	void openFileOSX(QString path);

private:
	QString open_file_path;
};
