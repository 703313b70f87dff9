#pragma once

namespace Veltra
{

// Told how far a long operation (scene packing, for one) has come, as a fraction from 0 to 1.
class ProgressListener
{
public:
	virtual ~ProgressListener() {}
	virtual void progressUpdate(float fraction) = 0;
};

} // namespace Veltra
