// Prints the voice board's parts list, one part a line: board, designator, owner, pin count, value.
// resources/boards/make_boards.py reads this list (kept as resources/boards/circuit_parts.txt) to place
// a board part for every listed designator.
#include "tr808/board/VoiceBoard.h"

#include <iostream>

int main()
{
    for (const auto& part : tr808::VoiceBoard::parts())
        std::cout << part.board << '\t' << part.designator << '\t' << part.owner << '\t' << part.pins.size() << '\t'
                  << part.value << '\n';
    return 0;
}
