#pragma once

// Where the plug-in environment finds its two render sessions: the render sessions register
// them here, and the environment's session operations (select, start, render, end) drive them.

namespace VeltraMax
{

class VM_Session;
class VM_Main_Session_Interface;

class VM_Render_Sessions
{
public:
	virtual ~VM_Render_Sessions();
	virtual VM_Main_Session_Interface& mainSession() = 0;
	virtual VM_Session& materialSession() = 0;
};

// Registers the sessions (null: none); the main session becomes current.
void setRenderSessions(VM_Render_Sessions* sessions);
VM_Render_Sessions* renderSessions();

} // namespace VeltraMax
