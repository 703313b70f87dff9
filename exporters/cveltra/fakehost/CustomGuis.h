#pragma once

// Custom GUIs in the stand-in host: a plug-in's own interface for the parameters of the data
// types it accepts. The plug-in installs the GUI's function library, then registers the GUI with
// its data object, which answers the GUI's id, resource symbol and data types and makes and
// frees the GUI for a parameter's settings. The host shows a GUI as a dialog of the plug-in's,
// laid out with user areas (UserAreas.h), hands it the parameter's value and reads it back.

#include "exporters/cveltra/fakehost/UserAreas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakehost
{

// The function library a custom GUI installs before it registers (installLibrary with its
// size): a version and size, then the table of the GUI's operations the host calls through (the
// empty entries keep the host's defaults).
struct CustomGuiLibrary
{
	int32_t version = 0;
	int32_t size = 0;
	void* operations[32] = {};
};

// A parameter's value as the host hands it to a custom GUI: ambiguous when the nodes the panel
// shows hold different values (value is then the first node's).
struct TriStateValue
{
	Value value;
	bool ambiguous = false;
};

// Layout flags of a dialog element: 56 stretches the element over the width the host gives it.
constexpr int32_t LAYOUT_FILL_HORIZONTAL = 56;

// The dialog of a custom GUI: the plug-in's callbacks, with the host's defaults, and the host's
// layout operations.
class CustomGuiDialog
{
public:
	virtual ~CustomGuiDialog() = default;

	virtual bool createLayout() = 0;
	virtual bool initValues() { return true; }
	virtual bool coreMessage(int32_t, const Container&) { return true; }
	virtual bool command(int32_t, const Container&) { return true; }
	// True when the dialog may close.
	virtual bool askClose() { return true; }
	// Every other message; the host's custom-GUI base counts it and answers true.
	virtual bool message(int32_t id, const Container& data);
	// The parameter's value in and out; false: refused.
	virtual bool setData(const TriStateValue& value) = 0;
	virtual Value getData() const = 0;
	// The host asks the GUI to draw itself again.
	virtual void customGuiRedraw() {}

	// Adds a user area element: its id, layout flags and initial width and height.
	void addUserArea(int32_t id, int32_t flags, int32_t width, int32_t height);
	// Attaches the plug-in's area to the element of that id and runs the area's init; false when
	// the dialog has no such element or init fails.
	bool attachUserArea(UserArea& area, int32_t id);

	struct UserAreaElement
	{
		int32_t id = 0, flags = 0, width = 0, height = 0;
		UserArea* area = nullptr;
	};
	std::vector<UserAreaElement> userAreas;
	int baseMessages = 0;
};

// The data object a custom GUI registers (not owned; the plug-in keeps it while loaded).
class CustomGuiData
{
public:
	virtual ~CustomGuiData() = default;
	virtual int32_t id() const = 0;
	virtual std::string resourceSymbol() const = 0;
	virtual std::vector<int32_t> resourceDataTypes() const = 0;
	// The GUI for a parameter with those settings, or null; freed through free.
	virtual CustomGuiDialog* alloc(const Container& settings) = 0;
	virtual void free(CustomGuiDialog* dialog) = 0;
};

// Registers a custom GUI (kind KIND_CUSTOM_GUI) with its data object. False when refused.
bool registerCustomGui(const Registration& registration, CustomGuiData* data);
// The data object of a registered custom GUI, or null.
CustomGuiData* findCustomGui(int32_t id);

// The id of the registered custom GUI whose data object answers that resource symbol; 0 for none.
int32_t findCustomGuiBySymbol(const std::string& symbol);

// A custom GUI as the host shows it for one parameter in an attribute panel. Each user area is
// sized to its element's initial size raised to the area's minimum, an element that fills
// horizontally taking the panel's width, then drawn. Destroying it frees the GUI through its data
// object.
class ShownCustomGui
{
public:
	ShownCustomGui(CustomGuiData& data, CustomGuiDialog* dialog) : data(data), gui(dialog) {}
	~ShownCustomGui();
	ShownCustomGui(const ShownCustomGui&) = delete;
	ShownCustomGui& operator=(const ShownCustomGui&) = delete;

	CustomGuiDialog& dialog() const { return *gui; }
	// The user area attached to the element of that id, or null.
	UserArea* userArea(int32_t id) const;
	// The panel gives the element a new size (hosts stretch a row to what the panel holds): the
	// area is sized and drawn again.
	void resize(int32_t id, int32_t width, int32_t height);
	// The host's redraw request to the GUI.
	void redraw() { gui->customGuiRedraw(); }

private:
	CustomGuiData& data;
	CustomGuiDialog* gui;
};

// Shows the custom GUI of that id for a parameter of the data type with its settings and value,
// in a panel of the width: made, laid out, initialised, given the value and drawn. Null with the
// reason in error when no such GUI is registered, it does not take the data type, it makes no
// dialog, or the layout, initialisation or value is refused.
std::unique_ptr<ShownCustomGui> showCustomGui(int32_t id, int32_t data_type, const Container& settings, const TriStateValue& value,
	int32_t panel_width, std::string& error);

} // namespace fakehost
