// Who may change what a path names, on folders of the test's own under /tmp (itself sticky and
// writable by all, which passes on the way). The test may run as root: the owner rule is then
// shown by handing entries to another user, which only root can do.

#include "service/scm/OwnerOnlyPath.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ServiceControl;

namespace
{

// The expected texts below spell this id out as 65534, so the two must change together.
constexpr uid_t OTHER_USER = 65534;

} // namespace

// Builds one tree of folders, files and links, then runs checkOwnerOnlyPath over a table of paths
// into it. Apart from the relative and missing paths, a refused case has one entry at fault, so a
// refusal shows which rule caught it.
TEST(OwnerOnlyPath, EveryEntryOnTheWayIsTheOwnersOnly)
{
	TestUtils::TempDir tmp{ "veltra_owner_only" };
	// The messages name folders by their resolved path, so the expected texts must start from a
	// root that holds no links.
	const std::string root = canonicalPath(tmp.path());
	ASSERT_FALSE(root.empty());
	// The mode is set by chmod afterwards because creation is subject to the process's umask,
	// which could turn 0777 into 0755.
	const auto dir = [&](const std::string& name, mode_t mode) {
		std::filesystem::create_directories(root + "/" + name);
		::chmod((root + "/" + name).c_str(), mode);
	};
	const auto file = [&](const std::string& name, mode_t mode) {
		std::ofstream(root + "/" + name) << "x";
		::chmod((root + "/" + name).c_str(), mode);
	};
	// The target is stored as written, so a relative one is resolved from the folder that holds
	// the link.
	const auto link = [&](const std::string& name, const std::string& target) { std::filesystem::create_symlink(target, root + "/" + name); };
	::chmod(root.c_str(), 0755);
	dir("safe", 0755);
	file("safe/program", 0755);
	// Writable by all and not sticky. The program inside is 0755, so a refusal can only come from
	// the folder.
	dir("open", 0777);
	file("open/program", 0755);
	dir("sticky", 01777);
	file("sticky/program", 0755);
	dir("group", 0775);
	file("safe/group_program", 0775);
	// The sticky bit excuses a folder on the way, but not the object that is checked.
	dir("safe/sticky_object", 01777);
	link("safe_link", "safe");
	link("open_link", "open");
	link("safe/relative_link", "../safe/program");
	// The target would pass by itself; what is refused is the folder holding the link, where
	// others could replace it.
	link("open/link_to_safe", root + "/safe/program");

	struct Case
	{
		const char* what;
		std::string path;
		PathCheck::Outcome outcome;
		std::string problem; // whole, or empty to check only the outcome
	};
	const std::string p = "the program '";
	std::vector<Case> cases = {
		{ "owner-only", root + "/safe/program", PathCheck::Passed, "" },
		{ "under a sticky folder writable by all", root + "/sticky/program", PathCheck::Passed, "" },
		{ "through a link in an owner-only folder", root + "/safe_link/program", PathCheck::Passed, "" },
		{ "a relative link", root + "/safe/relative_link", PathCheck::Passed, "" },
		{ "relative", "safe/program", PathCheck::Refused, "The program 'safe/program' is not an absolute path." },
		{ "missing", root + "/safe/absent", PathCheck::Unreadable,
			"The program '" + root + "/safe/absent' cannot be used: No such file or directory." },
		{ "written by the group", root + "/safe/group_program", PathCheck::Refused,
			"The program '" + root + "/safe/group_program' may be written by others than its owner; make it writable by its owner only (chmod go-w '" +
				root + "/safe/group_program')." },
		{ "a sticky object writable by all", root + "/safe/sticky_object", PathCheck::Refused, "" },
		{ "under a folder writable by all", root + "/open/program", PathCheck::Refused,
			"The folder '" + root + "/open' on the way to " + p + root + "/open/program' may be written by others than its owner; make it writable "
				"by its owner only (chmod go-w '" + root + "/open') or move it out of there." },
		{ "through '..' out of a folder writable by all", root + "/open/../safe/program", PathCheck::Refused, "" },
		{ "through a link to a folder writable by all", root + "/open_link/program", PathCheck::Refused,
			"The folder '" + root + "/open' on the way to " + p + root + "/open_link/program' may be written by others than its owner; make it "
				"writable by its owner only (chmod go-w '" + root + "/open') or move it out of there." },
		{ "a link in a folder writable by all", root + "/open/link_to_safe", PathCheck::Refused, "" },
		{ "the folder itself, written by the group", root + "/group", PathCheck::Refused, "" },
	};
	if(::geteuid() == 0)
	{
		dir("others", 0755);
		file("others/program", 0755);
		file("safe/others_program", 0755);
		// The target is root's and passes, which leaves the link's own owner as the reason for
		// refusal.
		link("safe/others_link", root + "/safe/program");
		EXPECT_EQ(0, ::chown((root + "/others").c_str(), OTHER_USER, OTHER_USER));
		EXPECT_EQ(0, ::chown((root + "/safe/others_program").c_str(), OTHER_USER, OTHER_USER));
		// lchown changes the link itself. chown would follow it and give away safe/program, and
		// the cases expected to pass with that file would fail.
		EXPECT_EQ(0, ::lchown((root + "/safe/others_link").c_str(), OTHER_USER, OTHER_USER));
		// The service's user is spelled (0) here because these cases run only when the effective
		// user is root.
		cases.push_back({ "another user's program", root + "/safe/others_program", PathCheck::Refused,
			"The program '" + root + "/safe/others_program' belongs to user 65534, neither root nor the service's user (0); give it to one of them "
				"(chown)." });
		cases.push_back({ "under another user's folder", root + "/others/program", PathCheck::Refused,
			"The folder '" + root + "/others' on the way to " + p + root + "/others/program' belongs to user 65534, neither root nor the service's "
				"user (0); give it to one of them (chown)." });
		cases.push_back({ "through another user's link", root + "/safe/others_link", PathCheck::Refused, "" });
	}
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		const PathCheck check = checkOwnerOnlyPath(c.path, "the program");
		EXPECT_EQ(c.outcome, check.outcome) << check.problem;
		EXPECT_EQ(c.outcome == PathCheck::Passed, check.passed());
		// A problem text must be present exactly when the path does not pass, as
		// stateDirectoryProblem and serviceStartProblem hand on the text alone.
		EXPECT_EQ(c.outcome == PathCheck::Passed, check.problem.empty()) << check.problem;
		if(!c.problem.empty())
		{
			EXPECT_EQ(c.problem, check.problem);
		}
	}
	EXPECT_EQ(ENOENT, checkOwnerOnlyPath(root + "/safe/absent", "the program").error);
	// canonicalPath resolves without judging owners or modes, so the way through the open folder
	// is accepted. Here ".." leaves open, safe_link becomes safe and "." is dropped.
	EXPECT_EQ(root + "/safe/program", canonicalPath(root + "/open/../safe_link/./program"));
}
