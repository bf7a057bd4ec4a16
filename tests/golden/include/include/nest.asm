; Included from the main file; includes its own neighbour.
        INCLUDE "near.inc"
        INCLUDE second.inc
