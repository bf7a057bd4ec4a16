; empty
