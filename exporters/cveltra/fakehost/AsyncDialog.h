#pragma once

// The stand-in host's asynchronous (dockable) dialogs: laid out from a dialog resource of the
// plug-in's res/dialogs folder and by groups built at run time, with gadgets addressed by id
// (radio groups, float fields with sliders and ranges, pop-ups, colour fields with brightness,
// check boxes, groups with titled borders and scrolling). An open dialog stays open while the
// host runs: it gets every host message, and a scripted user changes its gadgets.
//
// Dialog resource files (res/dialogs/<id>.res), one gadget a line, '#' lines and blank lines
// skipped: "<kind> <id> <parent id> <label>", kinds group, radiogroup, radio (a choice of its
// parent radio group), float, popup, entry (a choice of its parent pop-up), colour, checkbox,
// text, integer, bitmapbutton, userarea. Parent 0: the dialog's top level.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/HostFiles.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fakehost
{

enum GadgetKind : int32_t
{
	GADGET_GROUP,
	GADGET_SCROLL_GROUP,
	GADGET_RADIO_GROUP,
	GADGET_RADIO,
	GADGET_FLOAT,
	GADGET_POPUP,
	GADGET_ENTRY,
	GADGET_COLOUR,
	GADGET_CHECKBOX,
	GADGET_TEXT,
	GADGET_INTEGER,
	GADGET_BITMAP_BUTTON,
	GADGET_USER_AREA
};

// Float fields take the host's number formats (FORMAT_REAL, HostFiles.h).
// Group borders.
constexpr int32_t BORDER_NONE = 0;
constexpr int32_t BORDER_GROUP_IN = 4;
constexpr int32_t BORDER_WITH_TITLE = 0x1000;
// Scroll group flags.
constexpr int32_t SCROLLGROUP_VERT = 1;
constexpr int32_t SCROLLGROUP_HORIZ = 2;
// The default position of a dialog the host places.
constexpr int32_t DIALOG_DEFAULT_POSITION = -1;
// The message a dialog gets when a gadget changed (the gadget's id under MESSAGE_GADGET_ID),
// and the host's periodic message to every open dialog.
constexpr int32_t MSG_DIALOG_COMMAND = 1818455920;
constexpr int32_t MSG_DIALOG_REDRAW = 1684107107;
constexpr int32_t MESSAGE_GADGET_ID = 1;

struct Gadget
{
	int32_t id = 0;
	GadgetKind kind = GADGET_GROUP;
	int32_t parent = 0;
	std::string label;
	std::vector<int32_t> children; // in order; a radio group's choices too
	std::vector<std::pair<int32_t, std::string>> entries; // a pop-up's: id and label

	// Groups: columns, border style and its title, the border's space (left, top, right,
	// bottom), the space between gadgets (x, y), scroll flags.
	int32_t columns = 1;
	int32_t border = BORDER_NONE;
	std::string borderTitle;
	std::array<int32_t, 4> borderSpace{ 0, 0, 0, 0 };
	std::array<int32_t, 2> spacing{ 0, 0 };
	int32_t scrollFlags = 0;

	// Values: a float field's value and ranges; the choice (radio group: the chosen radio's id;
	// pop-up: the chosen entry's id; check box: 0 or 1); a colour field's colour, brightness
	// and brightness range. set: a value was given.
	double value = 0;
	double minValue = 0, maxValue = 0, step = 0, minSlider = 0, maxSlider = 0;
	int32_t format = 0;
	int64_t choice = 0;
	Vector colour{ 1, 1, 1 };
	double brightness = 1;
	double maxBrightness = 1;
	bool set = false;
	// Whether the user can use the gadget; a bitmap button's image file.
	bool enabled = true;
	std::string image;
};

class AsyncDialog
{
public:
	virtual ~AsyncDialog();

	// The plug-in's callbacks.
	virtual bool createLayout() = 0;
	virtual bool initValues() = 0;
	// A gadget the user changed.
	virtual bool command(int32_t, const Container&) { return true; }
	// Every host message; the default processing answers true.
	virtual bool message(int32_t id, const Container& data);

	// The host's operations. Each is false when there is no gadget of that id and kind.
	bool loadDialogResource(int32_t resource_id);
	bool setFloat(int32_t id, double value, double min, double max, double step, int32_t format, double min_slider, double max_slider);
	bool setFloat(int32_t id, double value);
	bool getFloat(int32_t id, double& value_out) const;
	// Radio groups and pop-ups: the chosen id; check boxes: 0 or 1.
	bool setInt32(int32_t id, int32_t value);
	bool getInt32(int32_t id, int32_t& value_out) const;
	bool setBool(int32_t id, bool value);
	// Integer fields: the value and the field's range and step (the value is kept as given).
	bool setInt32(int32_t id, int32_t value, int32_t min, int32_t max, int32_t step);
	// Any gadget; a disabled one refuses the user.
	bool enable(int32_t id, bool enabled);
	// Bitmap buttons: the image, a file that must exist.
	bool setButtonImage(int32_t id, const std::string& path);
	bool getBool(int32_t id, bool& value_out) const;
	bool setColorField(int32_t id, const Vector& colour, double brightness, double max_brightness);
	bool getColorField(int32_t id, Vector& colour_out, double& brightness_out) const;
	// Pop-ups: removes every entry; adds one.
	bool freeChildren(int32_t id);
	bool addChild(int32_t id, int32_t entry_id, const std::string& label);

	// Run-time layout: empties a group and makes it the place new gadgets go; groups opened in
	// it nest until closed; layoutChanged lays the group out again (counted).
	bool layoutFlushGroup(int32_t id);
	bool groupBegin(int32_t id, int32_t columns, const std::string& title);
	bool scrollGroupBegin(int32_t id, int32_t scroll_flags);
	void groupBorder(int32_t border);
	void groupBorderSpace(int32_t left, int32_t top, int32_t right, int32_t bottom);
	void groupSpace(int32_t x, int32_t y);
	bool groupEnd();
	bool addCheckbox(int32_t id, const std::string& label);
	bool addColorField(int32_t id);
	bool layoutChanged(int32_t id);

	// Opens the dialog asynchronously under the plug-in id at the position with the default
	// size: the layout, then the values. False when the layout or the values fail; a dialog
	// already open is brought to the front (true).
	bool open(int32_t plugin_id, int32_t x, int32_t y, int32_t width, int32_t height);
	// Restores the dialog of a saved layout: opened as before, at its saved place.
	bool restore(int32_t plugin_id);
	void close();
	bool isOpen() const { return opened; }

	// What a user does: sets a gadget's value as the interface would (a float field keeps to
	// its field range), then the dialog's command callback runs. False when there is no such
	// gadget, the check box is disabled, or the callback fails.
	bool userSetFloat(int32_t id, double value);
	bool userChoose(int32_t id, int32_t choice);
	bool userSetBool(int32_t id, bool value);
	bool userSetColour(int32_t id, const Vector& colour, double brightness);
	// An integer field (kept to its range) and a bitmap button; false when disabled.
	bool userSetInt(int32_t id, int32_t value);
	bool userClick(int32_t id);

	// The gadget of that id, or null.
	const Gadget* gadget(int32_t id) const;
	// The ids of a gadget's children, in order (none without such a gadget).
	std::vector<int32_t> childrenOf(int32_t id) const;
	// A pop-up's entries (none without such a pop-up).
	std::vector<std::pair<int32_t, std::string>> entriesOf(int32_t id) const;

	// What the host recorded: the plug-in id, position and size it was opened with, how often
	// each group was laid out again, and the messages delivered.
	int32_t pluginId = 0;
	int32_t positionX = 0, positionY = 0, width = 0, height = 0;
	std::vector<int32_t> relayouts;
	int messages = 0;
	int restores = 0;

private:
	Gadget* find(int32_t id, GadgetKind kind);
	const Gadget* find(int32_t id, GadgetKind kind) const;
	Gadget* add(int32_t id, GadgetKind kind, const std::string& label);
	void removeBelow(int32_t id);
	bool userCommand(int32_t id);

	std::vector<Gadget> gadgets;
	std::vector<int32_t> openGroups; // the run-time layout's open groups, innermost last
	bool opened = false;
};

// The dialogs open now, in the order they opened.
std::vector<AsyncDialog*> openDialogs();
// The open dialog of that plug-in id, or null.
AsyncDialog* findOpenDialog(int32_t plugin_id);
// Sends the host's periodic message to every open dialog; returns how many got it.
int deliverDialogMessages();

// Command plug-ins whose dialogs the host restores with its saved layout.
class RestorableCommand
{
public:
	virtual ~RestorableCommand() = default;
	virtual bool restoreLayout() = 0;
};
// Restores the layout of the registered command of that id; false when it has none.
bool restoreCommandLayout(int32_t id);

} // namespace fakehost
