/*
 * Stores a file-open request's path before signalling it, then hands every event, this kind
 * included, to QApplication.
 */
#include "qt/mainwindow/VeltraApplication.h"

#include <QFileOpenEvent>

VeltraApplication::VeltraApplication(int& argc, char** argv)
:	QApplication(argc, argv)
{}

bool VeltraApplication::event(QEvent* event)
{
	if(event->type() == QEvent::FileOpen)
	{
		open_file_path = static_cast<QFileOpenEvent*>(event)->file();
		emit openFileOSX(open_file_path);
	}
	return QApplication::event(event);
}
