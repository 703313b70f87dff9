#pragma once

#include <QWidget>

#include <cstdint>

class QWindow;

// A widget living inside a native window of another program, given by its window id (an X11
// window id here): the widget's own native window is made a child of that window. With id 0
// the widget is an ordinary top-level window.
class NativeHostWidget : public QWidget
{
	Q_OBJECT
public:
	explicit NativeHostWidget(uintptr_t host_window_id);
	~NativeHostWidget() override;

	// The widget's native window, made on the first call and placed in the host window.
	void createNativeWindow();
	// The whole device-pixel ratio of the widget's window (at least 1).
	int integerDevicePixelRatio() const;
	// Places the widget at the host window's origin, w x h device pixels large (integer divisions
	// by the ratio, as the host counts in device pixels).
	void setDeviceGeometry(int width, int height);

	uintptr_t hostWindowId() const { return host_window_id; }

private:
	uintptr_t host_window_id;
	QWindow* host_window; // the foreign window wrapping the host's; owned here
};
