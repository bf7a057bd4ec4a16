	db "tool"
