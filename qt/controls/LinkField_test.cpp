/*
 * Drives real LinkField widgets over a small scene by typing, clicking and sending drag events,
 * then checks the link, the shown text, the style and the signals. Scene builds the nodes and
 * finds their UIDs by name; Field loads a widget from it and records how often the owner was asked
 * and told. Field connects its counters only after loading, so they start at zero and count just
 * what the test does. Events are sent directly or flushed by hand, so no event loop has to run.
 */
#include "qt/controls/LinkField.h"

#include "qt/controls/SceneNodeDragData.h"
#include "qt/controls/ThemeLoader.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/Spectrum.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QStringListModel>

#include "core/TestUtils.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

using Veltra::SceneNode;
using Veltra::SceneNodeRef;
using Veltra::SceneNodeUID;

namespace
{

const SceneNodeUID none = SceneNodeUID::invalidUID();

// About a hundred nodes: 80 "Brick nn" materials among a few others, media and meshes, some
// of which share the materials' names in other letter cases.
struct Scene
{
	// Makes 84 materials, 2 media and 14 meshes. The materials must outnumber the 64 entries a
	// search returns, or the tests of that limit would prove nothing. Names must differ, because
	// uids is keyed by them: a second "Glass" would hide the first.
	Scene()
	{
		root = new Veltra::SceneNodeRoot();
		for(const char* name : { "Glass", "Ugly Glossy", "gLOW", "Wood" })
			addMaterial(name);
		// Two digits padded with zeros: "Brick 00" to "Brick 79".
		for(int i = 0; i < 80; ++i)
			addMaterial(QString("Brick %1").arg(i, 2, 10, QChar('0')).toStdString());
		for(const char* name : { "Glass medium", "Fog" })
		{
			Veltra::SceneNodeMediumRef medium = new Veltra::SceneNodeMedium();
			medium->setName(name);
			root->addNode(medium);
			uids[name] = medium->getUID();
		}
		for(int i = 0; i < 14; ++i)
		{
			Reference<Veltra::SceneNodeMesh> mesh = new Veltra::SceneNodeMesh();
			// "Glass mesh" holds the same text as the material "Glass", so a search for "gl" shows
			// whether the type filter works.
			mesh->setName(i == 0 ? std::string("Glass mesh") : "Mesh " + std::to_string(i));
			root->addNode(mesh);
			uids[mesh->getName().str()] = mesh->getUID();
		}
		root->clearChangedNodes();
	}

	void addMaterial(const std::string& name)
	{
		Veltra::SceneNodeMaterialRef material = new Veltra::SceneNodeMaterial();
		material->setName(name);
		root->addNode(material);
		uids[name] = material->getUID();
	}

	// at() throws for a name the scene lacks, so a misspelt name fails the test instead of
	// yielding a default UID.
	SceneNodeUID uid(const std::string& name) const { return uids.at(name); }

	Reference<Veltra::SceneNodeRoot> root;
	std::map<std::string, SceneNodeUID> uids;
};

QStringList completions(const LinkField& field)
{
	// Reads the source model, which the field fills itself, not the completer's own view of it.
	return field.completer_model->stringList();
}

// The scene's own search order for the names containing the text.
QStringList expectedMatches(Veltra::SceneNodeRoot& root, const std::string& lower_text, uint32_t type)
{
	Veltra::Vector<SceneNode*> nodes;
	// The text must already be in lower case, as the field passes it; the search is the same one
	// the field uses, so this checks order and limit, not the matching itself.
	root.collectNodesOfTypes(lower_text, nodes, Veltra::Vector<uint32_t>({ type }));
	QStringList names;
	for(size_t i = 0; i < nodes.size(); ++i)
		names.push_back(QString::fromStdString(nodes[i]->getName().str()));
	return names;
}

// Tries the mutex from a second thread, because a try from the thread that holds it would not be a
// sound test if the mutex can be taken again by its holder.
bool lockedByAnotherThread(Mutex& mutex)
{
	return !TestUtils::freeForOtherThread(mutex);
}

// A field accepting materials, loaded with a link to the named node; counts what it reports.
struct Field
{
	// An empty name loads the field with nothing linked.
	explicit Field(Scene& scene, const std::string& linked = "Wood", QList<int> types = { Veltra::SceneNodeType_Material })
	{
		{
			// Loads as owners do, with signals blocked; the inner scope ends the blocking before
			// the tests act.
			const QSignalBlocker blocker(&field);
			field.setTarget(linked.empty() ? none : scene.uid(linked), SceneNodeRef(scene.root.getPointer()), types);
		}
		// Runs as a direct call within the emit, so clearing accept here is seen by proposeUID
		// when the emit returns.
		QObject::connect(&field, &LinkField::wantsToChangeUID, [this](const SceneNodeUID& uid, UIDChangeStruct& change) {
			asked.push_back(uid);
			if(veto)
				change.accept = false;
		});
		QObject::connect(&field, &LinkField::linkChanged, [this] { ++link_changes; });
	}

	void typeText(const QString& text)
	{
		// setText does not emit textEdited, which Qt keeps for edits by the user, so the signal is
		// emitted by hand to reach the field's slot.
		field.lineEdit->setText(text);
		emit field.lineEdit->textEdited(text);
	}

	LinkField field;
	std::vector<SceneNodeUID> asked;
	bool veto = false;
	int link_changes = 0;
};

std::string frameStyle(const QString& background, const QString& border)
{
	// Must equal the string built by updateStyleSheet character by character, including the three
	// spaces between the two rules and the missing space before the border.
	return (".QFrame { background-color: " + background + ";" + border + " }   .QLineEdit { background-color: " + background + "; }").toStdString();
}

} // namespace

TEST(LinkField, TypingListsTheAcceptedNodesWhoseNamesHoldTheTextInAnyCase)
{
	Scene scene;
	Field f(scene);
	struct Case
	{
		QString typed;
		QStringList expected; // empty: compare with the scene's own search
	};
	const Case cases[] = {
		{ "gl", { "Glass", "Ugly Glossy", "gLOW" } },
		{ "GL", { "Glass", "Ugly Glossy", "gLOW" } },
		{ "ugly g", { "Ugly Glossy" } },
		{ "medium", {} }, // only a medium and nothing else has it
		{ "zz", {} },
	};
	for(const Case& c : cases)
	{
		f.typeText(c.typed);
		// An empty list means that nothing may be offered: "medium" occurs in the name of a medium
		// only, which a material field filters out.
		EXPECT_EQ(c.expected, completions(f.field)) << c.typed.toStdString();
		EXPECT_EQ((size_t)c.expected.size(), f.field.matches.size());
		// The tint comes with any edit, even "zz" that finds nothing, while the border stays at
		// 0px because "Wood" is still linked.
		EXPECT_EQ(frameStyle("rgb(200, 100, 100)", "border: 0px;"), f.field.frame->styleSheet().toStdString());
	}

	// Eighty bricks: the first 64 in the scene's order (parents before children).
	f.typeText("BRICK");
	const QStringList bricks = completions(f.field);
	// 80 names match, but the search stops at 64.
	ASSERT_EQ(64, bricks.size());
	EXPECT_EQ(expectedMatches(*scene.root, "brick", Veltra::SceneNodeType_Material), bricks);
	// Row and node must agree, because completerActivated takes the node from matches by the row
	// alone.
	for(int i = 0; i < bricks.size(); ++i)
		EXPECT_EQ(bricks[i].toStdString(), f.field.matches[(size_t)i]->getName().str());
	// Typing by itself neither asks the owner nor touches the link.
	EXPECT_TRUE(f.asked.empty());
	EXPECT_EQ(0, f.link_changes);
	EXPECT_EQ(scene.uid("Wood"), f.field.uid);
}

TEST(LinkField, PickingACompletionAsksOnceAndLinksUnlessVetoed)
{
	Scene scene;
	for(const bool veto : { false, true })
	{
		// A fresh field for each pass, so both start linked to "Wood" with their counters at zero.
		Field f(scene);
		f.veto = veto;
		f.typeText("gl");
		// All three rows pass through the completer, although "Ugly Glossy" does not begin with
		// "gl".
		ASSERT_EQ(3, f.field.completer->completionModel()->rowCount());
		// Row 1 of "Glass", "Ugly Glossy", "gLOW" is the second name; the first row would not show
		// whether the index is used.
		emit f.field.completer->activated(f.field.completer->completionModel()->index(1, 0));
		ASSERT_EQ(1u, f.asked.size());
		EXPECT_EQ(scene.uid("Ugly Glossy"), f.asked[0]);
		EXPECT_EQ(veto ? scene.uid("Wood") : scene.uid("Ugly Glossy"), f.field.uid);
		// A veto leaves setUID uncalled, so no change is reported.
		EXPECT_EQ(veto ? 0 : 1, f.link_changes);
		if(!veto)
		{
			EXPECT_EQ("Ugly Glossy", f.field.lineEdit->text().toStdString());
			EXPECT_EQ(frameStyle("palette(base)", "border: 0px;"), f.field.frame->styleSheet().toStdString()) << "the tint goes with the link";
		}
	}
}

TEST(LinkField, ClearingTheTextOpensThePopupOverEveryCandidateOnceTheEditIsHandled)
{
	Scene scene;
	Field f(scene);
	f.field.show();
	f.typeText("");
	EXPECT_FALSE(f.field.completer->popup()->isVisible()) << "opened only by the posted event";
	// Delivers just the event waiting for this field, which leads to customEvent and opens the
	// popup.
	QCoreApplication::sendPostedEvents(&f.field, QEvent::User);
	EXPECT_TRUE(f.field.completer->popup()->isVisible());
	// The empty text is held by all 84 material names, again cut to 64.
	EXPECT_EQ(64, f.field.completer->completionCount());
	EXPECT_EQ(expectedMatches(*scene.root, "", Veltra::SceneNodeType_Material), completions(f.field));
}

TEST(LinkField, WithoutARootNothingIsOffered)
{
	Scene scene;
	Field f(scene);
	f.typeText("gl");
	// Fills the list first, so that the later check shows the old names being removed and not
	// merely never added.
	ASSERT_EQ(3, completions(f.field).size());
	{
		const QSignalBlocker blocker(&f.field);
		f.field.setTarget(none, SceneNodeRef(), { Veltra::SceneNodeType_Material });
	}
	f.typeText("gl");
	EXPECT_TRUE(completions(f.field).isEmpty());
	// The nodes must go together with the names, or a row from the earlier search could still be
	// picked.
	EXPECT_EQ(0u, f.field.matches.size());
	// The click reaches the slot, which returns at the null root before making a node.
	f.field.nodeAddButton->click();
	EXPECT_EQ(none, f.field.uid);
	// The count is raised by the add button's code; the nodes added by Scene leave it at zero.
	EXPECT_EQ(0u, scene.root->added_node_count);
}

namespace
{

// The bytes decide what a drop links, the text only what the preview shows, so a test can pair bad
// bytes with a good name. The events keep a plain pointer to the data, so the caller must hold the
// result until they are sent.
std::unique_ptr<QMimeData> dragData(const QByteArray& uid_bytes, const QString& text)
{
	auto mime = std::make_unique<QMimeData>();
	mime->setData(SceneNodeDragData::mimeType(), uid_bytes);
	mime->setText(text);
	return mime;
}

bool dragEnter(LinkField& field, const QMimeData& mime)
{
	QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
	// Cleared before sending, so that true can come only from the handler accepting the event.
	event.setAccepted(false);
	QApplication::sendEvent(&field, &event);
	return event.isAccepted();
}

void drop(LinkField& field, const QMimeData& mime)
{
	QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(&field, &event);
}

} // namespace

TEST(LinkField, DraggingOverShowsTheDataAndLeavingRestoresTheName)
{
	Scene scene;
	Field f(scene);
	const auto mime = dragData(SceneNodeDragData::encodeUID(scene.uid("Glass")), "Glass");
	EXPECT_TRUE(dragEnter(f.field, *mime));
	// Only the line edit changes during the drag; current_text keeps "Wood", which is what leaving
	// puts back.
	EXPECT_EQ("Glass", f.field.lineEdit->text().toStdString());
	QDragLeaveEvent leave;
	QApplication::sendEvent(&f.field, &leave);
	EXPECT_EQ("Wood", f.field.lineEdit->text().toStdString());

	// The same text without the scene node format, which shows that the format decides and not the
	// text.
	QMimeData other;
	other.setText("Glass");
	EXPECT_FALSE(dragEnter(f.field, other)) << "only scene nodes are taken";
	EXPECT_EQ("Wood", f.field.lineEdit->text().toStdString());
	EXPECT_TRUE(f.asked.empty());
	EXPECT_EQ(0, f.link_changes);
}

TEST(LinkField, ADropLinksAnAcceptedNodeAfterAsking)
{
	Scene scene;
	Field f(scene);
	const auto mime = dragData(SceneNodeDragData::encodeUID(scene.uid("Glass")), "Glass");
	dragEnter(f.field, *mime);
	drop(f.field, *mime);
	ASSERT_EQ(1u, f.asked.size());
	EXPECT_EQ(scene.uid("Glass"), f.asked[0]);
	EXPECT_EQ(scene.uid("Glass"), f.field.uid);
	EXPECT_EQ(1, f.link_changes);
	EXPECT_EQ("Glass", f.field.lineEdit->text().toStdString());
	// The line edit already read "Glass" from the preview, so current_text is what proves that the
	// link itself set the name.
	EXPECT_EQ("Glass", f.field.current_text.toStdString());
}

TEST(LinkField, DropsThatCannotLinkShowThePreviousNameAgain)
{
	Scene scene;
	struct Case
	{
		const char* what;
		std::function<QByteArray(const Scene&)> data;
		bool veto;
		bool with_root;
		// How often the owner is asked: 0 where the field refuses by itself, 1 where the refusal
		// is the owner's.
		size_t asked;
	};
	const Case cases[] = {
		{ "a medium on a material field", [](const Scene& s) { return SceneNodeDragData::encodeUID(s.uid("Glass medium")); }, false, true, 0 },
		{ "a mesh", [](const Scene& s) { return SceneNodeDragData::encodeUID(s.uid("Glass mesh")); }, false, true, 0 },
		{ "an unknown UID", [](const Scene&) { return SceneNodeDragData::encodeUID(SceneNodeUID(99999)); }, false, true, 0 },
		{ "data shorter than a UID", [](const Scene& s) { return SceneNodeDragData::encodeUID(s.uid("Glass")).left(3); }, false, true, 0 },
		{ "a vetoed material", [](const Scene& s) { return SceneNodeDragData::encodeUID(s.uid("Glass")); }, true, true, 1 },
		{ "a field without a root", [](const Scene& s) { return SceneNodeDragData::encodeUID(s.uid("Glass")); }, false, false, 0 },
	};
	for(const Case& c : cases)
	{
		Field f(scene);
		f.veto = c.veto;
		if(!c.with_root)
			f.field.root = SceneNodeRef(); // the name stays as last shown
		// The text is "Glass" in each case, so the preview replaces "Wood" and the last check can
		// tell that the name was put back. The field without a root shows the preview too, as
		// dragEnterEvent looks only at the format.
		const auto mime = dragData(c.data(scene), "Glass");
		dragEnter(f.field, *mime);
		drop(f.field, *mime);
		EXPECT_EQ(c.asked, f.asked.size()) << c.what;
		EXPECT_EQ(scene.uid("Wood"), f.field.uid) << c.what;
		EXPECT_EQ(0, f.link_changes) << c.what;
		EXPECT_EQ("Wood", f.field.lineEdit->text().toStdString()) << c.what;
	}
}

TEST(LinkField, DragDataHoldsTheUIDInMachineOrder)
{
	// Above 2147483647, the largest signed 32-bit value, so a detour through a signed number or
	// through text would be more likely to show.
	const uint32_t value = 3000000000u;
	const QByteArray bytes = SceneNodeDragData::encodeUID(SceneNodeUID(value));
	ASSERT_EQ(4, bytes.size());
	EXPECT_EQ(0, std::memcmp(&value, bytes.constData(), 4));
	// Only the first four bytes count; what follows them is ignored.
	EXPECT_EQ(SceneNodeUID(value), SceneNodeDragData::decodeUID(bytes + "extra"));
	// Three bytes cannot hold a UID and give the invalid one, as does empty data.
	EXPECT_EQ(none, SceneNodeDragData::decodeUID(bytes.left(3)));
	EXPECT_EQ(none, SceneNodeDragData::decodeUID(QByteArray()));
}

TEST(LinkField, TheAddButtonOfAMaterialFieldMakesALinkedDefaultMaterial)
{
	Scene scene;
	// Starts with nothing linked, the state in which the add button is offered.
	Field f(scene, "");
	f.field.new_node_name_prefix = "Brick";
	f.field.new_node_name_suffix = " B";
	const size_t nodes_before = scene.root->getUIDTable().size();
	std::vector<SceneNodeRef> added;
	// Starts as true, so the later check also fails if the signal never comes.
	bool locked_while_announcing = true;
	QObject::connect(&f.field, &LinkField::nodeAdded, [&](const SceneNodeRef& node) {
		added.push_back(node);
		// Samples the mutex while nodeAdded is being delivered: an owner's slot must be able to
		// use the scene without waiting on a lock held by the field.
		locked_while_announcing = lockedByAnotherThread(scene.root->mutex);
	});
	f.field.nodeAddButton->click();
	EXPECT_FALSE(lockedByAnotherThread(scene.root->mutex));
	EXPECT_FALSE(locked_while_announcing);

	ASSERT_EQ(1u, added.size());
	const SceneNodeRef node = added[0];
	EXPECT_EQ(nodes_before + 1, scene.root->getUIDTable().size());
	// The announced node must be the very object registered under its UID, not a copy.
	EXPECT_EQ(node.getPointer(), scene.root->getNodeForUID(node->getUID()));
	EXPECT_EQ(1u, scene.root->added_node_count);
	EXPECT_EQ(1u, node->getDirtyFlags());
	EXPECT_TRUE(scene.root->changed_nodes.contains(node));
	EXPECT_EQ(node->getUID(), f.field.uid);
	EXPECT_TRUE(f.asked.empty()) << "a new node is not offered for a veto";
	// One report, from the setUID call inside the slot; nodeAdded comes after it and is counted
	// apart.
	EXPECT_EQ(1, f.link_changes);
	EXPECT_EQ("Brick B", f.field.lineEdit->text().toStdString());

	ASSERT_EQ(Veltra::SceneNodeType_Material, node->getNodeType());
	const Veltra::MaterialRef material = node.downcast<Veltra::SceneNodeMaterial>()->material;
	ASSERT_EQ((int)Veltra::Material::MaterialType_Diffuse, material->getType());
	// The name, prefix "Brick" plus suffix " B", goes to the material as well as to its node.
	EXPECT_EQ("Brick B", material->name.str());
	// The colour is reached through two layers, a constant parameter and the spectrum in it. The
	// dynamic_casts give null for any other kind, which the assertions catch before the pointer is
	// used.
	const auto* albedo = dynamic_cast<const Veltra::ConstantWavelengthDependentParam*>(material.downcast<Veltra::DiffuseMaterial>()->albedo.getPointer());
	ASSERT_NE(nullptr, albedo);
	const auto* rgb = dynamic_cast<const Veltra::RGBSpectrum*>(albedo->spectrum.getPointer());
	ASSERT_NE(nullptr, rgb);
	// Compared exactly, so the values must be kept as doubles: 0.8 stored as a float would not
	// equal the literal.
	EXPECT_EQ(0.8, rgb->rgb[0]);
	EXPECT_EQ(0.8, rgb->rgb[1]);
	EXPECT_EQ(0.8, rgb->rgb[2]);
	EXPECT_EQ(2.2, rgb->gamma);
}

TEST(LinkField, TheAddButtonOfAMediumFieldMakesABasicMediumWithFastSSSWhenAsked)
{
	Scene scene;
	// Both passes share one scene and make a node of the same name, so the count is compared with
	// its value before the click and not with a fixed 1.
	for(const bool fast_sss : { false, true })
	{
		Field f(scene, "", { Veltra::SceneNodeType_Medium });
		f.field.new_node_name_prefix = "Glass";
		f.field.new_node_name_suffix = " Medium";
		f.field.new_medium_fast_sss = fast_sss;
		QSignalSpy added(&f.field, &LinkField::nodeAdded);
		const uint64_t count_before = scene.root->added_node_count;
		f.field.nodeAddButton->click();
		ASSERT_EQ(1, added.size());
		// The spy stores signal arguments as QVariant, so this needs SceneNodeRef to be known to
		// Qt's meta-type system.
		const SceneNodeRef node = added[0][0].value<SceneNodeRef>();
		ASSERT_EQ(Veltra::SceneNodeType_Medium, node->getNodeType());
		const Reference<Veltra::Medium> medium = node.downcast<Veltra::SceneNodeMedium>()->medium;
		EXPECT_EQ(Veltra::Medium::BasicMediumType, medium->getType());
		// Checked for false as well, so that the flag is shown to follow the field's setting and
		// not to be always on.
		EXPECT_EQ(fast_sss, medium->fast_sss);
		EXPECT_EQ("Glass Medium", node->getName().str());
		EXPECT_EQ(count_before + 1, scene.root->added_node_count);
		EXPECT_EQ(1u, node->getDirtyFlags());
		EXPECT_EQ(node->getUID(), f.field.uid);
		EXPECT_TRUE(f.asked.empty());
	}

	// A field of other nodes makes none.
	Field meshes(scene, "", { Veltra::SceneNodeType_Mesh });
	const uint64_t count_before = scene.root->added_node_count;
	QSignalSpy added(&meshes.field, &LinkField::nodeAdded);
	meshes.field.nodeAddButton->click();
	// The slot returns for types other than material and medium before it takes the lock, so
	// neither the scene nor the link changes.
	EXPECT_EQ(0, added.size());
	EXPECT_EQ(count_before, scene.root->added_node_count);
	EXPECT_EQ(none, meshes.field.uid);
}

TEST(LinkField, ClearingLinksNothingWithoutAskingAndUnknownUIDsAreNotReported)
{
	Scene scene;
	Field f(scene);
	// The field is never shown here, so isVisible would be false throughout; isVisibleTo tells
	// whether the button would show along with the field.
	EXPECT_TRUE(f.field.clearButton->isVisibleTo(&f.field));
	f.field.clearButton->click();
	EXPECT_EQ(none, f.field.uid);
	EXPECT_EQ(1, f.link_changes);
	EXPECT_TRUE(f.asked.empty());
	EXPECT_EQ("", f.field.lineEdit->text().toStdString());
	EXPECT_FALSE(f.field.clearButton->isVisibleTo(&f.field));
	EXPECT_TRUE(f.field.nodeAddButton->isVisibleTo(&f.field));

	f.field.setUID(scene.uid("Glass"));
	EXPECT_EQ(2, f.link_changes);
	f.field.setUID(SceneNodeUID(99999));
	// The unknown UID is stored and the name emptied, but no change is reported: the count stays
	// at the 2 reached by the clear and by "Glass".
	EXPECT_EQ(2, f.link_changes);
	EXPECT_EQ("", f.field.lineEdit->text().toStdString());
	EXPECT_EQ("", f.field.current_text.toStdString());

	f.field.show_add_button = false;
	// show_add_button is read when the empty link is set, so the new value needs this call to take
	// effect.
	f.field.setUID(none);
	EXPECT_FALSE(f.field.nodeAddButton->isVisibleTo(&f.field));
}

TEST(LinkField, TheFrameStyleShowsLinkedEmptyAndTypedInFields)
{
	Scene scene;
	const QString red = "border: 2px solid rgb(200, 30, 30);";
	struct Case
	{
		const char* what;
		std::string linked;
		bool empty_allowed;
		bool typed;
		std::string style;
	};
	// The two parts of the style vary apart: typing decides the background, while the link or
	// empty_allowed decides the border. Typing into an empty field therefore gives both the tint
	// and the red border.
	const Case cases[] = {
		{ "linked", "Wood", false, false, frameStyle("palette(base)", "border: 0px;") },
		{ "empty", "", false, false, frameStyle("palette(base)", red) },
		{ "empty allowed", "", true, false, frameStyle("palette(base)", "border: 0px;") },
		{ "typed in an empty field", "", false, true, frameStyle("rgb(200, 100, 100)", red) },
		{ "typed in a linked field", "Wood", false, true, frameStyle("rgb(200, 100, 100)", "border: 0px;") },
	};
	for(const Case& c : cases)
	{
		Field f(scene, c.linked);
		f.field.empty_allowed = c.empty_allowed;
		// Setting the same UID again rebuilds the style, since assigning empty_allowed does not do
		// so by itself.
		f.field.setUID(f.field.uid);
		if(c.typed)
			f.typeText("w");
		EXPECT_EQ(c.style, f.field.frame->styleSheet().toStdString()) << c.what;
	}
	// Never given a target: the constructor alone must already show the style of a missing link.
	LinkField fresh;
	EXPECT_EQ(frameStyle("palette(base)", red), fresh.frame->styleSheet().toStdString());
}

TEST(LinkField, TheAddButtonFollowsTheAcceptedTypesAndTheTheme)
{
	Scene scene;
	struct Case
	{
		QList<int> types;
		const char* tool_tip;
		const char* icon;
	};
	// The second and third cases list medium last and first: the order within the list does not
	// matter, and material wins wherever it stands.
	const Case cases[] = {
		{ { Veltra::SceneNodeType_Material }, "Add Material", "new_mat.png" },
		{ { Veltra::SceneNodeType_Mesh, Veltra::SceneNodeType_Medium }, "Add Medium", "new_med.png" },
		{ { Veltra::SceneNodeType_Medium, Veltra::SceneNodeType_Material }, "Add Material", "new_mat.png" },
		{ { Veltra::SceneNodeType_Mesh }, "Add Node", "add_icon.png" },
	};
	// The theme name is shared by the whole process, so it is kept here to be put back after the
	// loops.
	const std::string theme_before = ThemeLoader::currentThemeName;
	for(const char* theme : { "default", "dark" })
	{
		ThemeLoader::currentThemeName = theme;
		for(const Case& c : cases)
		{
			// Made after the theme is set, because setTarget picks the icon from the theme current
			// at that moment.
			LinkField field;
			field.setTarget(none, SceneNodeRef(scene.root.getPointer()), c.types);
			EXPECT_EQ(c.tool_tip, field.nodeAddButton->toolTip().toStdString());
			const QString path = QString(":/veltra/resources/%1/%2").arg(theme, c.icon);
			// Checks that the picture exists; otherwise two empty icons would compare equal below
			// and the test would pass without any picture.
			ASSERT_FALSE(QImage(path).isNull()) << path.toStdString();
			// QIcon has no comparison of its own, so both are drawn at one size and compared by
			// pixels.
			EXPECT_EQ(QIcon(path).pixmap(16, 16).toImage(), field.nodeAddButton->icon().pixmap(16, 16).toImage()) << theme << " " << c.icon;
			EXPECT_FALSE(field.labelNodeIcon->isVisibleTo(&field));
		}
	}
	ThemeLoader::currentThemeName = theme_before;
	// Each theme has its own pictures.
	EXPECT_NE(QImage(":/veltra/resources/default/new_mat.png"), QImage(":/veltra/resources/dark/new_mat.png"));
}

// Pins the signals and slots as the meta-object lists them. The on_ slots are connected at run
// time by matching their names to the widgets in the form, so a renamed slot would still compile
// but no longer be called.
TEST(LinkFieldTable, TheMetaObjectTable)
{
	// Signatures are in Qt's normalised form: a const reference is written as the plain type,
	// while the non-const UIDChangeStruct& keeps its reference, through which a veto travels back.
	EXPECT_EQ(std::vector<std::string>({
		"sig public linkChanged()",
		"sig public nodeAdded(Veltra::SceneNodeRef)",
		"sig public showNode()",
		"sig public wantsToChangeUID(Veltra::SceneNodeUID,UIDChangeStruct&)",
		"slot private on_showNodeButton_clicked()",
		"slot private on_clearButton_clicked()",
		"slot private on_nodeAddButton_clicked()",
		"slot private on_lineEdit_textEdited(QString)",
		"slot private completerActivated(QModelIndex)" }),
		GuiTest::declaredMethods(LinkField::staticMetaObject));
}
