#include "sdk_library/InterfaceMessagePrinter.h"

#include "sdk_client/SDKMessages.h"
#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/StringUtils.h"

void printInterfaceMessages(Veltra::Vector<Veltra::Handle<Veltra::MessageInterface>>& messages, bool& error_seen, std::ostream& log)
{
	for(size_t i = 0; i < messages.size(); ++i)
	{
		Veltra::MessageInterface* m = messages[i].getPointer();
		if(!m)
			continue;
		switch(m->getType())
		{
		case Veltra::MessageType_Log:
		{
			const std::string t = StringUtils::stripTailWhitespace(static_cast<Veltra::LogMessageInterface*>(m)->getMessage().str());
			// A warning reaches standard error, as the parser's do, even when the progress
			// output goes elsewhere; the log keeps it among the other lines.
			if(t.compare(0, 8, "WARNING:") == 0 || t.compare(0, 8, "Warning:") == 0)
				conPrintStdErr(t);
			else
				conPrint(t);
			log << Clock::currentTimeString() << ":  " << t << "\n";
			break;
		}
		case Veltra::MessageType_Error:
		{
			const std::string t = StringUtils::stripTailWhitespace(static_cast<Veltra::ErrorMessageInterface*>(m)->getMessage().str());
			conPrintStdErr(t);
			log << Clock::currentTimeString() << ":  Error: " << t << "\n";
			error_seen = true;
			break;
		}
		case Veltra::MessageType_AssetsMissing:
		{
			const Veltra::Vector<Veltra::String>& paths = static_cast<Veltra::AssetsMissingMessageInterface*>(m)->getMissingPaths();
			for(size_t p = 0; p < paths.size(); ++p)
			{
				// A warning: the render goes on without the file, which the user must hear of
				// even when the progress output goes elsewhere.
				conPrintStdErr("Missing asset: " + paths[p].str());
				log << Clock::currentTimeString() << ":  Missing asset: " << paths[p].str() << "\n";
			}
			break;
		}
		default:
			break;
		}
		log.flush();
		messages[i] = Veltra::Handle<Veltra::MessageInterface>();
	}
}
