#include "sdk_extras/NativeHostWidget.h"

#include <QWindow>

#include <algorithm>
#include <cmath>

NativeHostWidget::NativeHostWidget(uintptr_t host_window_id_)
:	QWidget(nullptr),
	host_window_id(host_window_id_),
	host_window(nullptr)
{}


NativeHostWidget::~NativeHostWidget()
{
	// The widget's own window goes first: as a child of the foreign window it would otherwise
	// be deleted with it, behind the widget's back.
	destroy(true, true);
	delete host_window;
}


void NativeHostWidget::createNativeWindow()
{
	if(host_window_id != 0 && !host_window)
		host_window = QWindow::fromWinId((WId)host_window_id);
	winId(); // makes the native window
	if(host_window)
		windowHandle()->setParent(host_window);
}


int NativeHostWidget::integerDevicePixelRatio() const
{
	const QWindow* window = windowHandle() ? windowHandle() : host_window;
	const qreal ratio = window ? window->devicePixelRatio() : devicePixelRatioF();
	return std::max(1, (int)std::lround(ratio));
}


void NativeHostWidget::setDeviceGeometry(int width, int height)
{
	const int r = integerDevicePixelRatio();
	move(0, 0);
	setGeometry(0, 0, width / r, height / r);
}
