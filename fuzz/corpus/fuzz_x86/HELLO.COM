º´	Í!¸LÍ!hello from x86
$