#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Keeps the machine from sleeping while a render runs. On Linux it holds a logind "sleep:idle"
// inhibitor lock; without a system bus (or logind) it does nothing and says nothing.
class KeepAwake : public QObject
{
	Q_OBJECT
public:
	// Where the lock comes from. acquire asks for one and calls done with the lock's file
	// descriptor (-1 for none), possibly later; release gives a held lock back.
	class Backend
	{
	public:
		virtual ~Backend() {}
		virtual void acquire(std::function<void(int fd)> done) = 0;
		virtual void release(int fd) = 0;
	};

	// Null backend: the logind one.
	explicit KeepAwake(std::unique_ptr<Backend> backend = nullptr, QObject* parent = nullptr);
	~KeepAwake() override;

	// Asks for (true) or gives back (false) the lock; repeated calls with the same value do nothing.
	void setAwake(bool awake);
	bool wanted() const { return want; }
	bool held() const { return fd >= 0; }

	static std::unique_ptr<Backend> makeLogindBackend();

private:
	void lockArrived(int new_fd);

	std::shared_ptr<Backend> backend; // shared with an answer still on its way
	std::shared_ptr<KeepAwake*> alive; // answers after the destructor are given back at once
	bool want;
	bool pending;
	int fd;
};
