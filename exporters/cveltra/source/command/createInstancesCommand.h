#pragma once

// The command that makes an instance object of the plug-in for each selected object.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t CREATE_INSTANCES_COMMAND_ID = 1023984;
// The document parameter set after the hierarchy changed, and the value set.
constexpr int32_t DOCUMENT_CHANGED_PARAMETER = 1018;

// Always enabled. For each selected object, in selection order, an instance linking it, right
// after it, with its name and global matrix; without selected objects, one unlinked instance at
// the top of the document, made active. One undo step. True.
class CreateInstancesCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
};

// After a command changed the document: the document message, its changed parameter and the
// host's refresh.
void announceDocumentChange(fakehost::Document& document);
