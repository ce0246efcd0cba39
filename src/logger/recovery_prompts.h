#pragma once
// The recovery keeper's question and notices as the program shows them: message boxes.
namespace recovery_prompts {

// Makes the recovery keeper ask in a Yes/No box and tell in a box that does not hold timing up.
void useMessageBoxes();

}  // namespace recovery_prompts
