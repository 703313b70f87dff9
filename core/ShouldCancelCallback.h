#pragma once

// Asked at the checkpoints of long builds whether to stop. Called from several threads at
// once; once it has answered true it keeps answering true.
class ShouldCancelCallback
{
public:
	virtual ~ShouldCancelCallback() {}
	virtual bool shouldCancel() = 0;
};

// Never cancels: for callers that run a build to its end.
class DontCancelCallback : public ShouldCancelCallback
{
public:
	bool shouldCancel() override { return false; }
};
