; Reads the names back from the labels file and lays out their values as game.asm does.
        INCLUDE "game.labels"
        ORG $8000
        INCLUDE "dump.inc"
