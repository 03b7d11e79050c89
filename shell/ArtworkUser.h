#pragma once

#include "shell/Artwork.h"

namespace tolvo
{
// Implemented by a machine processor that draws artwork; the shell hands it new artwork.
class ArtworkUser
{
public:
    virtual ~ArtworkUser() = default;
    virtual void setArtwork(Artwork artwork) = 0;
};
}
