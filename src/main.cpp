// Zuvok: a console program that converses in Slovak and learns from it.
#include "shell/conversation.h"

int main() { zuvok::RunConversation(); }
